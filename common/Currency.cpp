/*
 * Turns doubles and typed text into Currency's raw count of ten-thousandths, and multiplies two
 * amounts, using 128-bit arithmetic so that no step overflows before the final range check.
 * FromDouble and Parse both build a Decimal and pass it to RawFromDecimal, which rounds it to four
 * places, pads it to exactly four decimals and reads the digits as one integer. A value outside
 * the int64 range throws std::out_of_range, which Parse turns into std::invalid_argument.
 */
#include "common/Currency.h"

#include <limits>
#include <stdexcept>
#include <string_view>

#include "common/Decimal.h"

namespace {

using Int128 = __int128;

constexpr Int128 kMax = std::numeric_limits<std::int64_t>::max();
constexpr Int128 kMin = std::numeric_limits<std::int64_t>::min();

// Digits (no sign) of a count of ten-thousandths; false when it does not fit in 64 bits.
bool DigitsToRaw(std::string_view digits, bool negative, std::int64_t& raw) {
    Int128 value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        // The bound is kMax + 1 so that the magnitude of the lowest int64, 9223372036854775808,
        // still passes before the sign is applied; stopping here also keeps a long digit string
        // from overflowing the 128-bit value.
        if (value > kMax + 1) return false;
    }
    if (negative) value = -value;
    if (value > kMax || value < kMin) return false;
    raw = static_cast<std::int64_t>(value);
    return true;
}

Currency RawFromDecimal(common_detail::Decimal d) {
    common_detail::RoundTo(d, 4);
    // After rounding the scale is at most 4, and the zeros make it exactly 4: digits "125" at
    // scale 1 (12.5) become "125000", raw 125000.
    std::string digits = d.digits + std::string(static_cast<std::size_t>(4 - d.scale), '0');
    std::int64_t raw = 0;
    if (!DigitsToRaw(digits, d.negative, raw)) throw std::out_of_range("amount out of the range of a money value");
    return Currency::FromRaw(raw);
}

}  // namespace

Currency Currency::FromDouble(double value) {
    return RawFromDecimal(common_detail::FromDouble(value));
}

Currency Currency::Parse(const std::string& text) {
    const auto bad = [&] { return std::invalid_argument("'" + text + "' is not a valid number"); };
    common_detail::Decimal d;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
    std::string digits;
    int decimals = 0;
    bool separator = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            if (separator) ++decimals;
        } else if ((c == ',' || c == '.') && !separator) {
            separator = true;
        } else {
            throw bad();
        }
    }
    // Only one digit is required, so "-" and "," throw while "12." and ",5" are accepted.
    if (digits.empty()) throw bad();
    d.digits = digits;
    d.scale = decimals;
    try {
        return RawFromDecimal(d);
    } catch (const std::out_of_range&) {
        throw bad();
    }
}

Currency Currency::Multiply(Currency quantity, Currency price) {
    const Int128 product = static_cast<Int128>(quantity.Raw()) * price.Raw();  // at most 2^126: fits
    const Int128 magnitude = product < 0 ? -product : product;
    // Rounds the magnitude so that halves go away from zero: 1.5 * 0.3333 is 15000 * 3333 =
    // 49995000, plus 5000 and divided by 10000 gives 5000, that is 0.5000.
    Int128 rounded = (magnitude + Scale / 2) / Scale;
    if (product < 0) rounded = -rounded;
    if (rounded > kMax || rounded < kMin) throw std::out_of_range("amount out of the range of a money value");
    return FromRaw(static_cast<std::int64_t>(rounded));
}
