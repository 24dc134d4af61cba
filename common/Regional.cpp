/*
 * Formats numbers, dates and times by the fixed regional settings, and reads dates back. Every
 * number first becomes a Decimal, exactly from a Currency or at 15 significant digits from a
 * double. A pattern or a Format directive becomes a NumberPattern, and WriteNumber rounds, pads
 * and groups by it while reporting the sign separately. FormatPattern, FormatDirective and
 * FloatToStr each place that sign themselves, ahead of any currency sign or padding. Dates and
 * times are written and read at fixed positions in the dd/MM/yyyy and hh:mm:ss forms.
 */
#include "common/Regional.h"

#include <cstdio>
#include <stdexcept>

#include "common/Decimal.h"

using common_detail::Decimal;

namespace {

// The limits a pattern imposes: the integer digits to pad to, the decimals always shown, the most
// decimals, and whether thousands are grouped.
struct NumberPattern {
    int minIntegerDigits = 0;
    int minDecimals = 0;
    int maxDecimals = 0;
    bool grouping = false;
};

NumberPattern ParsePattern(std::string_view pattern) {
    NumberPattern p;
    bool afterPoint = false;
    bool zeroSeen = false;
    for (char c : pattern) {
        switch (c) {
        case '0':
        case '#':
            if (afterPoint) {
                ++p.maxDecimals;
                // minDecimals becomes the position of the last '0' after the point: "##0.00##"
                // gives at least 2 and at most 4 decimals.
                if (c == '0') p.minDecimals = p.maxDecimals;
            } else {
                // Only the first '0' and the placeholders after it count toward the integer
                // minimum, so "##0" asks for one digit and "0#" for two.
                zeroSeen = zeroSeen || c == '0';
                if (zeroSeen) ++p.minIntegerDigits;
            }
            break;
        case ',':
            if (!afterPoint) p.grouping = true;
            break;
        case '.':
            if (afterPoint) throw std::invalid_argument("number pattern with two decimal points: " + std::string(pattern));
            afterPoint = true;
            break;
        default:
            throw std::invalid_argument("unsupported number pattern: " + std::string(pattern));
        }
    }
    return p;
}

std::string Group(const std::string& digits, char separator) {
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A separator goes before each digit that has a multiple of three digits from it to the
        // end: "1234567" becomes "1.234.567".
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += separator;
        grouped += digits[i];
    }
    return grouped;
}

// The number without its sign; the sign is left to the caller (negative when the rounded value is not zero).
std::string WriteNumber(Decimal& d, const NumberPattern& p, bool& negative) {
    const FormatSettings& fs = Regional();
    common_detail::RoundTo(d, p.maxDecimals);
    // This is tested after rounding, so -0.004 with two decimals writes 0,00 with no minus sign.
    negative = d.negative && !common_detail::IsZero(d);
    std::string integer = common_detail::IntegerPart(d);
    if (integer.size() < static_cast<std::size_t>(p.minIntegerDigits))
        integer.insert(0, static_cast<std::size_t>(p.minIntegerDigits) - integer.size(), '0');
    std::string decimals = common_detail::FractionPart(d);
    decimals.resize(static_cast<std::size_t>(p.maxDecimals), '0');
    while (decimals.size() > static_cast<std::size_t>(p.minDecimals) && decimals.back() == '0') decimals.pop_back();
    std::string text = p.grouping ? Group(integer, fs.ThousandSeparator) : integer;
    // With no integer minimum, a value below one has no digit before the separator: 0.5 under
    // "#.##" writes ",5".
    if (!decimals.empty()) text += fs.DecimalSeparator + decimals;
    return text;
}

std::string FormatPattern(std::string_view pattern, Decimal d) {
    const NumberPattern p = ParsePattern(pattern);
    bool negative = false;
    std::string text = WriteNumber(d, p, negative);
    return negative ? "-" + text : text;
}

std::string FormatDirective(std::string_view format, Decimal d) {
    std::string before, after, body;
    bool found = false;
    std::size_t i = 0;
    // Copies literal text into out until a lone '%' (left at i) or the end, writing "%%" as one
    // '%'.
    auto literal = [&](std::string& out) {
        while (i < format.size()) {
            if (format[i] != '%') {
                out += format[i++];
            } else if (i + 1 < format.size() && format[i + 1] == '%') {
                out += '%';
                i += 2;
            } else {
                return;
            }
        }
    };
    literal(before);
    if (i < format.size()) {
        ++i;  // '%'
        bool leftAlign = false;
        if (i < format.size() && format[i] == '-') { leftAlign = true; ++i; }
        int width = 0;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') width = width * 10 + (format[i++] - '0');
        int decimals = 2;
        if (i < format.size() && format[i] == '.') {
            ++i;
            decimals = 0;
            while (i < format.size() && format[i] >= '0' && format[i] <= '9') decimals = decimals * 10 + (format[i++] - '0');
        }
        // A format that ends right after the flags, width or decimals has no type letter and
        // throws here.
        if (i >= format.size() || width > 1000 || decimals > 18)
            throw std::invalid_argument("unsupported format: " + std::string(format));
        const char type = format[i++];
        NumberPattern p;
        p.minIntegerDigits = 1;
        p.minDecimals = p.maxDecimals = decimals;
        bool negative = false;
        if (type == 'f' || type == 'F') {
            body = WriteNumber(d, p, negative);
            if (negative) body.insert(0, "-");
        } else if (type == 'm' || type == 'M') {
            p.grouping = true;
            // The minus goes before the currency sign: -1234.5 with "%2.2m" writes "-R$ 1.234,50".
            body = Regional().CurrencyString + " " + WriteNumber(d, p, negative);
            if (negative) body.insert(0, "-");
        } else {
            throw std::invalid_argument("unsupported format: " + std::string(format));
        }
        // Width counts the whole body, sign and currency sign included, and a longer body is never
        // cut: 12.5 with "%8.2f" is "   12,50".
        if (body.size() < static_cast<std::size_t>(width)) {
            const std::string pad(static_cast<std::size_t>(width) - body.size(), ' ');
            body = leftAlign ? body + pad : pad + body;
        }
        found = true;
        literal(after);
        if (i < format.size()) throw std::invalid_argument("format with more than one value: " + std::string(format));
    }
    // A format with no directive at all, such as plain text, throws rather than dropping the
    // value.
    if (!found) throw std::invalid_argument("format without a value: " + std::string(format));
    return before + body + after;
}

std::string TwoDigits(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

bool HasDate(const DateTime& v) { return !(v.year == 0 && v.month == 0 && v.day == 0); }

}  // namespace

const FormatSettings& Regional() {
    static const FormatSettings settings;
    return settings;
}

std::string FormatFloat(std::string_view pattern, Currency value) {
    return FormatPattern(pattern, common_detail::FromCurrency(value));
}

std::string FormatFloat(std::string_view pattern, double value) {
    return FormatPattern(pattern, common_detail::FromDouble(value));
}

std::string Format(std::string_view format, Currency value) {
    return FormatDirective(format, common_detail::FromCurrency(value));
}

std::string Format(std::string_view format, double value) {
    return FormatDirective(format, common_detail::FromDouble(value));
}

std::string FloatToStr(Currency value) {
    // At most four decimals, which is all a Currency holds, and no trailing zeros: 12.5000 writes
    // "12,5".
    return FormatFloat("0.####", value);
}

std::string FloatToStr(double value) {
    const FormatSettings& fs = Regional();
    Decimal d = common_detail::FromDouble(value);
    if (common_detail::IsZero(d)) return "0";
    // Exponent of the first significant digit.
    const std::string integer = common_detail::IntegerPart(d);
    const std::string fraction = common_detail::FractionPart(d);
    const int exponent = !integer.empty() ? static_cast<int>(integer.size()) - 1
                                          : -static_cast<int>(fraction.find_first_not_of('0')) - 1;
    const std::string sign = d.negative ? "-" : "";
    // The plain form covers values from 1E-5 up to those below 1E15, so 1E-7 and 1.5E20 take the
    // exponent form.
    if (exponent < 15 && exponent >= -5) {
        NumberPattern p;
        p.minIntegerDigits = 1;
        p.maxDecimals = d.scale;
        bool negative = false;
        const std::string text = WriteNumber(d, p, negative);
        return (negative ? "-" : "") + text;
    }
    // The significant digits without leading or trailing zeros: 1.5E20 gives "15", written
    // "1,5E20".
    std::string significant = d.digits.substr(d.digits.find_first_not_of('0'));
    while (significant.size() > 1 && significant.back() == '0') significant.pop_back();
    std::string text = sign + significant.substr(0, 1);
    if (significant.size() > 1) text += fs.DecimalSeparator + significant.substr(1);
    return text + "E" + std::to_string(exponent);
}

std::string DateToStr(const DateTime& value) {
    if (!HasDate(value)) return {};
    char buf[32];
    const char sep = Regional().DateSeparator;
    std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", value.day, sep, value.month, sep, value.year);
    return buf;
}

std::string TimeToStr(const DateTime& value) {
    const char sep = Regional().TimeSeparator;
    return TwoDigits(value.hour) + sep + TwoDigits(value.minute) + sep + TwoDigits(value.second);
}

std::string DateTimeToStr(const DateTime& value) {
    // Milliseconds count too, so a time of 00:00:00 with some milliseconds is still written.
    const bool midnight = value.hour == 0 && value.minute == 0 && value.second == 0 && value.millisecond == 0;
    if (!HasDate(value)) return midnight ? std::string() : TimeToStr(value);
    return midnight ? DateToStr(value) : DateToStr(value) + " " + TimeToStr(value);
}

DateTime StrToDate(std::string_view text) {
    const auto bad = [&] { return std::invalid_argument("'" + std::string(text) + "' is not a valid date"); };
    const char sep = Regional().DateSeparator;
    // The separators are checked at their fixed places before any digit is read, so a day or month
    // of one digit fails on the length alone.
    if (text.size() != 10 || text[2] != sep || text[5] != sep) throw bad();
    auto number = [&](std::size_t from, std::size_t count) {
        int n = 0;
        for (std::size_t i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9') throw bad();
            n = n * 10 + (text[i] - '0');
        }
        return n;
    };
    DateTime d;
    d.day = number(0, 2);
    d.month = number(3, 2);
    d.year = number(6, 4);
    // The digit checks alone would accept day 31 in February; the calendar check rejects it.
    if (!DateTime::IsValidDate(d.year, d.month, d.day)) throw bad();
    return d;
}
