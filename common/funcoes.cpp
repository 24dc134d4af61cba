/*
 * Implements the text, number and money helpers declared in the header. Money rounding works on
 * the Currency raw count in 128-bit integers, so products with powers of ten cannot overflow
 * before CheckedRaw range-checks the result. Integer reading and the Truncate range error share
 * NotAnInteger, so both give the same message form. A blank is any byte of code 32 or less, so the
 * bytes of multi-byte UTF-8 characters are never trimmed.
 */
#include "common/funcoes.h"

#include <algorithm>

#include <limits>
#include <stdexcept>

namespace {

using Int128 = __int128;

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Number of Unicode characters in a UTF-8 text: every byte that does not continue a sequence starts one.
std::size_t CharCount(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string ToString(Int128 value) {
    const bool negative = value < 0;
    std::string digits;
    do {
        const int digit = static_cast<int>(value % 10);
        // The remainder of a negative value is negative, so each digit takes its absolute value;
        // this also writes the lowest value without ever negating it.
        digits.insert(digits.begin(), static_cast<char>('0' + (digit < 0 ? -digit : digit)));
        value /= 10;
    } while (value != 0);
    return negative ? "-" + digits : digits;
}

std::invalid_argument NotAnInteger(std::string_view text) {
    return std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
}

Int128 PowerOfTen(int exponent) {
    Int128 p = 1;
    for (int i = 0; i < exponent; ++i) p *= 10;
    return p;
}

Currency CheckedRaw(Int128 raw) {
    if (raw > std::numeric_limits<std::int64_t>::max() || raw < std::numeric_limits<std::int64_t>::min())
        throw std::out_of_range("amount out of the range of a money value");
    return Currency::FromRaw(static_cast<std::int64_t>(raw));
}

// Cuts toward zero. The amount times 10^places must be a 32-bit whole number once its decimals are dropped,
// as the conversion through an integer has always demanded; its digits name the value in the error.
Currency Truncate(Currency amount, int places) {
    if (places < 1) places = 1;
    if (places > 9) throw std::out_of_range("Arredonda: at most 9 decimal places can be cut");
    const Int128 factor = PowerOfTen(places);
    // Division truncates toward zero: 12.3456 (raw 123456) to two places gives 123456 * 100 /
    // 10000 = 1234.
    const Int128 whole = static_cast<Int128>(amount.Raw()) * factor / Currency::Scale;  // toward zero
    if (whole > std::numeric_limits<std::int32_t>::max() || whole < std::numeric_limits<std::int32_t>::min())
        throw NotAnInteger(ToString(whole));
    // Back to ten-thousandths: 1234 * 10000 / 100 = 123400, that is 12.34.
    return CheckedRaw(whole * Currency::Scale / factor);  // exact: the amount has no fifth decimal
}

Currency Round(Currency amount, int places) {
    if (places < 0) places = 0;
    if (places >= 4) return amount;
    const Int128 unit = PowerOfTen(4 - places);
    const Int128 raw = amount.Raw();
    const Int128 magnitude = raw < 0 ? -raw : raw;
    // Rounds the magnitude to a multiple of unit: -2.345 to two places is 23450 + 50 = 23500,
    // divided and multiplied by 100, giving -2.35.
    const Int128 rounded = (magnitude + unit / 2) / unit * unit;
    return CheckedRaw(raw < 0 ? -rounded : rounded);
}

}  // namespace

std::string TrocaCar(std::string_view VSCpo, std::string_view VSVar1, std::string_view VSVar2) {
    std::string result(VSCpo);
    // A multi-byte character counts as one, so VSVar1 may be a single UTF-8 character of several
    // bytes.
    if (CharCount(VSVar1) != 1) return result;
    std::size_t begin = 0, end = VSCpo.size();
    while (begin < end && IsBlank(VSCpo[begin])) ++begin;
    while (end > begin && IsBlank(VSCpo[end - 1])) --end;

    // The leading blanks are copied as they are; only the part between the blanks is searched.
    result.assign(VSCpo.substr(0, begin));
    std::size_t pos = begin;
    while (pos < end) {
        // Searching only up to end keeps a match from reaching into the trailing blanks: "  a,b "
        // with ',' and '.' becomes "  a.b ".
        const std::size_t hit = VSCpo.substr(0, end).find(VSVar1, pos);
        if (hit == std::string_view::npos) break;
        result.append(VSCpo.substr(pos, hit - pos)).append(VSVar2);
        pos = hit + VSVar1.size();
    }
    result.append(VSCpo.substr(pos));
    return result;
}

Currency Arredonda(Currency VNVlr, int VIQtdCas, std::string_view StaOpe) {
    return StaOpe == "T" ? Truncate(VNVlr, VIQtdCas) : Round(VNVlr, VIQtdCas);
}

std::string Extract(std::string_view Delimitador, int Num, std::string_view Origem) {
    if (Num < 1) return {};
    if (Delimitador.empty()) return Num == 1 ? std::string(Origem) : std::string();
    std::size_t start = 0;
    for (int field = 1; field < Num; ++field) {
        const std::size_t hit = Origem.find(Delimitador, start);
        // Fewer than Num - 1 delimiters means there is no such field.
        if (hit == std::string_view::npos) return {};
        start = hit + Delimitador.size();
    }
    const std::size_t stop = Origem.find(Delimitador, start);
    // The last field runs to the end of Origem: field 2 of "1;2;3" at ';' is "2", and field 3 is
    // "3".
    return std::string(Origem.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start));
}

std::string Trim(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

bool SameText(std::string_view a, std::string_view b) {
    // Only ASCII letters are folded; accented letters must match exactly.
    const auto upper = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return upper(x) == upper(y); });
}

std::string QuotedStr(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '\'';
    for (char c : text) {
        // Each quote is doubled: it's becomes 'it''s'.
        if (c == '\'') quoted += '\'';
        quoted += c;
    }
    quoted += '\'';
    return quoted;
}

bool TryStrToInt(std::string_view text, int& value) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++i;
    if (i == text.size()) return false;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        magnitude = magnitude * 10 + (text[i] - '0');
        // Magnitudes up to 2147483648 pass so that -2147483648 can be read; the check below then
        // rejects that magnitude when it has no minus sign.
        if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
    }
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<std::int32_t>::max()) return false;
    // value is written only on success; on false it keeps what the caller had.
    value = static_cast<int>(signedValue);
    return true;
}

int StrToInt(std::string_view text) {
    int value = 0;
    if (!TryStrToInt(text, value)) throw NotAnInteger(text);
    return value;
}
