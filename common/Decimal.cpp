/*
 * Converts Currency values and doubles into Decimal digit strings, then rounds and splits them,
 * doing all arithmetic on characters so that no binary rounding enters. Every producer ends in
 * Normalise, which keeps the digit string in the shape the readers rely on: no negative scale, at
 * least one integer digit and no surplus leading zeros. RoundTo relies on that shape to find the
 * first dropped digit, and IntegerPart and FractionPart split the string at its size minus the
 * scale.
 */
#include "common/Decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace common_detail {
namespace {

// Leading zeros of the integer part go; the digit string always covers at least the decimals plus one.
void Normalise(Decimal& d) {
    if (d.scale < 0) {
        d.digits.append(static_cast<std::size_t>(-d.scale), '0');
        d.scale = 0;
    }
    const auto need = static_cast<std::size_t>(d.scale) + 1;
    if (d.digits.size() < need) d.digits.insert(0, need - d.digits.size(), '0');
    const auto firstNonZero = d.digits.find_first_not_of('0');
    const std::size_t intLen = d.digits.size() - static_cast<std::size_t>(d.scale);
    // At least one integer digit is kept: "00123" at scale 1 loses two zeros and becomes 12.3,
    // while "5" at scale 2, padded to "005", stays 0.05.
    const std::size_t drop = std::min(firstNonZero == std::string::npos ? intLen - 1 : firstNonZero, intLen - 1);
    d.digits.erase(0, drop);
}

}  // namespace

Decimal FromCurrency(Currency value) {
    Decimal d;
    const std::int64_t raw = value.Raw();
    d.negative = raw < 0;
    // The magnitude as unsigned, so that the lowest int64 has no overflow.
    const std::uint64_t magnitude = d.negative ? 0 - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
    d.digits = std::to_string(magnitude);
    d.scale = 4;
    Normalise(d);
    return d;
}

Decimal FromDouble(double value) {
    if (!std::isfinite(value)) throw std::invalid_argument("not a finite number");
    Decimal d;
    d.negative = std::signbit(value);
    char buf[64];
    // d.dddddddddddddde±XX: 15 significant digits.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    if (ec != std::errc()) throw std::invalid_argument("number cannot be written");
    const std::string text(buf, end);
    const auto e = text.find('e');
    // The leading digit plus the 14 after the point: 2.675 is written 2.67500000000000e+00, giving
    // "267500000000000" at scale 14; an exponent above 14 gives a negative scale, which Normalise
    // turns into trailing zeros.
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    const int exponent = std::atoi(text.c_str() + e + 1);
    d.digits = digits;
    d.scale = 14 - exponent;
    Normalise(d);
    if (IsZero(d)) d.negative = false;
    return d;
}

void RoundTo(Decimal& d, int places) {
    if (places < 0) places = 0;
    if (d.scale <= places) return;
    const std::size_t keep = d.digits.size() - static_cast<std::size_t>(d.scale - places);
    // Only the first dropped digit decides, which rounds an exact half away from zero on the
    // magnitude: 2.675 to two places keeps "267", sees '5' and becomes 2.68.
    const bool up = d.digits[keep] >= '5';
    d.digits.resize(keep);
    d.scale = places;
    if (up) {
        std::size_t i = d.digits.size();
        while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
        // A carry through every kept digit adds a new leading one: 9.99 to one place keeps "99",
        // carries to "00" and becomes "100" at scale 1, that is 10.0.
        if (i == 0) d.digits.insert(0, 1, '1');
        else ++d.digits[i - 1];
    }
    Normalise(d);
}

bool IsZero(const Decimal& d) { return d.digits.find_first_not_of('0') == std::string::npos; }

std::string IntegerPart(const Decimal& d) {
    std::string part = d.digits.substr(0, d.digits.size() - static_cast<std::size_t>(d.scale));
    return part == "0" ? std::string() : part;
}

std::string FractionPart(const Decimal& d) {
    return d.digits.substr(d.digits.size() - static_cast<std::size_t>(d.scale));
}

}  // namespace common_detail
