/*
 * Gives typed reads and writes of one column of the owning DataSet's current row; every access
 * goes through the owner by the field's index. A read dispatches on which Value alternative is
 * stored, and a write converts to the field's declared type before it stores. Exact decimals are
 * kept as an integer at the field's negative scale: Rescale, ParseScaled and ScaledText convert
 * them without going through double, rounding half away from zero. Failures are thrown as
 * db::Error, prefixed with the field's name.
 */
#include "platform/db/Field.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/Regional.h"
#include "common/funcoes.h"
#include "platform/db/Charset.h"
#include "platform/db/DataSet.h"
#include "platform/db/FbClient.h"

namespace db {

namespace {

// Multiplies by 10 n times; an n of 0 or less gives 1.
std::int64_t Pow10(int n) {
    std::int64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// Rescales an exact decimal from one scale to another, an exact half away from zero.
std::int64_t Rescale(std::int64_t raw, int from, int to) {
    if (from == to) return raw;
    // A more negative scale means more decimals. For example, 125 at scale -1 (12.5) becomes 125 *
    // 1000 = 125000 at scale -4. The product is taken in 128 bits so that an overflow can be
    // detected before narrowing.
    if (to < from) {   // more decimals
        const __int128 v = static_cast<__int128>(raw) * Pow10(from - to);
        if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min())
            throw Error("Numeric value out of range");
        return static_cast<std::int64_t>(v);
    }
    const std::int64_t div = Pow10(to - from);
    std::int64_t q = raw / div;
    const std::int64_t r = raw % div;
    // The remainder decides the rounding. For example, 123456 at scale -4 to scale -2: q = 1234, r
    // = 56, and 112 >= 100 gives 1235. For -123450: q = -1234, r = -50, and 100 >= 100 gives
    // -1235.
    if (2 * (r < 0 ? -r : r) >= div) q += raw < 0 ? -1 : 1;
    return q;
}

std::int64_t RoundDouble(double d) {
    const double r = std::round(d);
    // The bound sits just inside the int64 range, so the cast is defined. NaN fails both
    // comparisons and also throws. std::round rounds halves away from zero.
    if (!(r >= -9.2e18 && r <= 9.2e18)) throw Error("Numeric value out of range");
    return static_cast<std::int64_t>(r);
}

std::string FieldError(const Field& f, const std::string& what) {
    return "Field '" + f.FieldName() + "': " + what;
}

// "12,5", "12.5", "-3": one decimal separator, no grouping.
double ParseFloat(const Field& f, std::string_view text) {
    std::string t = Trim(text);
    for (char& c : t) if (c == ',') c = '.';
    double v = 0;
    // The whole trimmed text must be consumed, so "12,5x" throws. Empty text also throws here.
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        throw Error(FieldError(f, "'" + std::string(text) + "' is not a valid floating point value"));
    return v;
}

std::int64_t ParseInteger(const Field& f, std::string_view text) {
    const std::string t = Trim(text);
    // Blank text reads as 0 instead of failing.
    if (t.empty()) return 0;
    std::int64_t v = 0;
    // A leading '+' is skipped because from_chars does not accept one. A '.' stops the parse short
    // of the end, so "12.5" throws.
    const char* begin = t.data() + (t[0] == '+' ? 1 : 0);
    const auto [end, ec] = std::from_chars(begin, t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size())
        throw Error(FieldError(f, "'" + std::string(text) + "' is not a valid integer value"));
    return v;
}

// Money is always scale -4. For example, 1234567 at scale -6 (1.234567) becomes 12346.
Currency ScaledToCurrency(std::int64_t raw, int scale) { return Currency::FromRaw(Rescale(raw, scale, -4)); }

// The exact text of a decimal with more places than money has: "123,000001", no trailing zeros.
std::string ScaledText(std::int64_t raw, int scale) {
    const bool negative = raw < 0;
    // The magnitude is negated in unsigned arithmetic, which keeps the lowest int64 representable.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(raw) : static_cast<std::uint64_t>(raw);
    const auto places = static_cast<std::size_t>(-scale);
    std::string digits = std::to_string(magnitude);
    // The text is padded so that at least one integer digit remains. For example, raw 5 at scale
    // -6 becomes "0000005", which gives "0" and "000005".
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    std::string fraction = digits.substr(digits.size() - places);
    // When the fraction is all zeros, find_last_not_of returns npos and npos + 1 is 0, so
    // everything is erased and no separator is written. For example, 1500000 at scale -6 gives "1"
    // and "5".
    fraction.erase(fraction.find_last_not_of('0') + 1);
    std::string out = (negative && magnitude != 0 ? "-" : "") + digits.substr(0, digits.size() - places);
    if (!fraction.empty()) out += Regional().DecimalSeparator + fraction;
    return out;
}

// "12,5", "-0.000001": one decimal separator, no grouping; rounded half away from zero to the field's places.
std::int64_t ParseScaled(const Field& f, std::string_view text) {
    const auto bad = [&] { return Error(FieldError(f, "'" + std::string(text) + "' is not a valid floating point value")); };
    const std::string t = Trim(text);
    const int places = -f.Scale();
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    __int128 value = 0;
    int decimals = 0;
    bool separator = false, digits = false, beyond = false, up = false;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        // Only the first ',' or '.' is a separator. A second one falls through to the digit test
        // and throws.
        if ((c == ',' || c == '.') && !separator) { separator = true; continue; }
        if (c < '0' || c > '9') throw bad();
        digits = true;
        // Digits past the field's places are not added. Only the first of them decides rounding:
        // at scale -6, "1,2345675" holds 1234567, and the '5' sets up, giving 1234568.
        if (separator && decimals == places) {
            if (!beyond) up = c >= '5';
            beyond = true;
            continue;
        }
        value = value * 10 + (c - '0');
        if (separator) ++decimals;
        // The check runs in 128 bits after each digit, so a long text fails before the value
        // wraps.
        if (value > std::numeric_limits<std::int64_t>::max()) throw Error(FieldError(f, "Numeric value out of range"));
    }
    if (!digits) throw bad();
    // Missing decimals are filled in: "12,5" at scale -6 is 125 after the loop and 12500000 after
    // padding.
    for (; decimals < places; ++decimals) {
        value *= 10;
        if (value > std::numeric_limits<std::int64_t>::max()) throw Error(FieldError(f, "Numeric value out of range"));
    }
    if (up) ++value;
    if (value > std::numeric_limits<std::int64_t>::max()) throw Error(FieldError(f, "Numeric value out of range"));
    // The sign is applied after rounding, so rounding goes away from zero.
    return static_cast<std::int64_t>(negative ? -value : value);
}

}  // namespace

// The display label starts as the column name and the display width as its declared size.
Field::Field(Key, DataSet& owner, int index, FieldDef def)
    : DisplayLabel(def.Name), DisplayWidth(def.Size), owner_(&owner), index_(index), def_(std::move(def)) {}

const Value& Field::Current() const { return owner_->CurrentValue(index_); }
void Field::Store(Value value) { owner_->StoreValue(index_, std::move(value)); }

bool Field::IsNull() const { return std::holds_alternative<std::monostate>(Current()); }

std::int64_t Field::AsInt64() const {
    const Value& v = Current();
    // Decimals are rounded to an integer. For example, 125 at scale -1 gives 13 and -125 gives
    // -13. NULL falls through to the final 0.
    if (const auto* n = std::get_if<std::int64_t>(&v)) return def_.Scale < 0 ? Rescale(*n, def_.Scale, 0) : *n;
    if (const auto* d = std::get_if<double>(&v)) return RoundDouble(*d);
    if (const auto* s = std::get_if<std::string>(&v)) return ParseInteger(*this, *s);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (std::holds_alternative<Stamp>(v)) throw Error(FieldError(*this, "a date cannot be read as a number"));
    return 0;
}

int Field::AsInteger() const {
    const std::int64_t v = AsInt64();
    // The value is read as 64 bits first and then checked against the 32-bit range.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw Error(FieldError(*this, "'" + std::to_string(v) + "' is not a valid integer value"));
    return static_cast<int>(v);
}

double Field::AsFloat() const {
    const Value& v = Current();
    if (const auto* n = std::get_if<std::int64_t>(&v))
        return def_.Scale < 0 ? static_cast<double>(*n) / static_cast<double>(Pow10(-def_.Scale))
                              : static_cast<double>(*n);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* s = std::get_if<std::string>(&v)) return Trim(*s).empty() ? 0.0 : ParseFloat(*this, *s);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (std::holds_alternative<Stamp>(v)) throw Error(FieldError(*this, "a date cannot be read as a number"));
    return 0;
}

Currency Field::AsCurrency() const {
    const Value& v = Current();
    if (const auto* n = std::get_if<std::int64_t>(&v)) return ScaledToCurrency(*n, def_.Scale);
    if (const auto* d = std::get_if<double>(&v)) return Currency::FromDouble(*d);
    if (const auto* s = std::get_if<std::string>(&v)) {
        if (Trim(*s).empty()) return Currency();
        // Trimmed text goes through Currency::Parse. Any std::exception it throws is rethrown as
        // the field's own error message.
        try {
            return Currency::Parse(Trim(*s));
        } catch (const std::exception&) {
            throw Error(FieldError(*this, "'" + *s + "' is not a valid floating point value"));
        }
    }
    if (const auto* b = std::get_if<bool>(&v)) return Currency::FromInt(*b ? 1 : 0);
    if (std::holds_alternative<Stamp>(v)) throw Error(FieldError(*this, "a date cannot be read as a number"));
    return Currency();
}

std::string Field::AsString() const {
    const Value& v = Current();
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* n = std::get_if<std::int64_t>(&v))
        return def_.Scale < 0 && def_.Scale >= -4 ? FloatToStr(ScaledToCurrency(*n, def_.Scale))
               : def_.Scale < 0                   ? ScaledText(*n, def_.Scale)
                                                  : std::to_string(*n);
    if (const auto* d = std::get_if<double>(&v)) return FloatToStr(*d);
    if (const auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
    if (std::holds_alternative<Stamp>(v)) {
        const ::DateTime dt = AsDateTime();
        if (def_.Type == FieldType::Date) return DateToStr(dt);
        if (def_.Type == FieldType::Time) return TimeToStr(dt);
        return DateTimeToStr(dt);
    }
    return {};
}

::DateTime Field::AsDateTime() const {
    const Value& v = Current();
    if (const auto* s = std::get_if<Stamp>(&v)) {
        ::DateTime dt = detail::FromStamp(*s);
        // A time-only value is stored on day 0, so its date parts are zeroed instead of showing 17
        // Nov 1858.
        if (def_.Type == FieldType::Time) dt.year = dt.month = dt.day = 0;
        return dt;
    }
    if (std::holds_alternative<std::monostate>(v)) return {};
    if (const auto* t = std::get_if<std::string>(&v); t && Trim(*t).empty()) return {};
    throw Error(FieldError(*this, "the value cannot be read as a date"));
}

std::string Field::AsBytes() const {
    const Value& v = Current();
    if (const auto* s = std::get_if<std::string>(&v))
        return def_.Type == FieldType::Blob ? *s : Utf8ToCp1252(*s);
    return Utf8ToCp1252(AsString());
}

bool Field::AsBoolean() const {
    const Value& v = Current();
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    if (const auto* s = std::get_if<std::string>(&v)) {
        const std::string t = Trim(*s);
        if (t.empty()) return false;
        if (t == "True" || t == "TRUE" || t == "true") return true;
        if (t == "False" || t == "FALSE" || t == "false") return false;
        throw Error(FieldError(*this, "'" + *s + "' is not a valid boolean value"));
    }
    // Anything that is neither a bool nor text is read as a number. NULL gives false, and a Stamp
    // throws.
    return AsInt64() != 0;
}

void Field::SetAsString(std::string_view text) {
    switch (def_.Type) {
        case FieldType::String:
        case FieldType::Memo:
        case FieldType::Blob: Store(std::string(text)); return;
        case FieldType::Integer:
        // Blank text stores 0, not NULL.
        case FieldType::LargeInt: Store(ParseInteger(*this, text)); return;
        case FieldType::Float: Store(ParseFloat(*this, text)); return;
        case FieldType::Currency:
            if (def_.Scale < -4) {   // more places than money holds
                Store(ParseScaled(*this, text));
                return;
            }
            try {
                // For example, "12,5" on a scale -2 field parses to raw 125000 at scale -4, and
                // Rescale gives 1250. Only invalid_argument is rewrapped; other exceptions from
                // Parse propagate unchanged.
                Store(Rescale(Currency::Parse(Trim(text)).Raw(), -4, def_.Scale));
            } catch (const std::invalid_argument&) {
                throw Error(FieldError(*this, "'" + std::string(text) + "' is not a valid floating point value"));
            }
            return;
        case FieldType::Boolean: {
            const std::string t = Trim(text);
            // Any text other than these spellings stores false, including text that is not a
            // boolean at all.
            Store(t == "True" || t == "TRUE" || t == "true" || t == "1");
            return;
        }
        case FieldType::Date:
        case FieldType::DateTime:
            try {
                // Date and DateTime share StrToDate, and its parse failure message is kept behind
                // the field name.
                Store(detail::ToStamp(StrToDate(Trim(text))));
            } catch (const std::invalid_argument& e) {
                throw Error(FieldError(*this, e.what()));
            }
            return;
        case FieldType::Time: throw Error(FieldError(*this, "a time cannot be set from text"));
    }
}

void Field::SetAsInteger(std::int64_t value) {
    switch (def_.Type) {
        case FieldType::Integer:
        case FieldType::LargeInt: Store(value); return;
        // For example, 7 on a scale -2 field stores 700. Rescale throws if the result leaves the
        // int64 range.
        case FieldType::Currency: Store(Rescale(value, 0, def_.Scale)); return;
        case FieldType::Float: Store(static_cast<double>(value)); return;
        case FieldType::Boolean: Store(value != 0); return;
        case FieldType::String:
        case FieldType::Memo:
        case FieldType::Blob: Store(std::to_string(value)); return;
        // Also covers Date, Time and DateTime, because every other type is handled above.
        default: throw Error(FieldError(*this, "a date cannot be set from a number"));
    }
}

void Field::SetAsFloat(double value) {
    // Non-finite values are rejected before any type is chosen, so no branch below sees NaN or
    // infinity.
    if (!std::isfinite(value)) throw Error(FieldError(*this, "the value is not a finite number"));
    switch (def_.Type) {
        case FieldType::Float: Store(value); return;
        case FieldType::Integer:
        case FieldType::LargeInt: Store(RoundDouble(value)); return;
        case FieldType::Currency:
            Store(def_.Scale >= -4 ? Rescale(Currency::FromDouble(value).Raw(), -4, def_.Scale)
                                   : RoundDouble(value * static_cast<double>(Pow10(-def_.Scale))));
            return;
        case FieldType::Boolean: Store(value != 0); return;
        case FieldType::String:
        case FieldType::Memo:
        case FieldType::Blob: Store(FloatToStr(value)); return;
        default: throw Error(FieldError(*this, "a date cannot be set from a number"));
    }
}

void Field::SetAsCurrency(::Currency value) {
    switch (def_.Type) {
        case FieldType::Currency: Store(Rescale(value.Raw(), -4, def_.Scale)); return;
        case FieldType::Float: Store(value.ToDouble()); return;
        case FieldType::Integer:
        // Money is rounded to a whole number, so 12.5 (raw 125000) stores 13.
        case FieldType::LargeInt: Store(Rescale(value.Raw(), -4, 0)); return;
        case FieldType::Boolean: Store(value.Raw() != 0); return;
        case FieldType::String:
        case FieldType::Memo:
        case FieldType::Blob: Store(FloatToStr(value)); return;
        default: throw Error(FieldError(*this, "a date cannot be set from a number"));
    }
}

void Field::SetAsDateTime(const ::DateTime& value) {
    switch (def_.Type) {
        case FieldType::DateTime: Store(detail::ToStamp(value)); return;
        // A Date keeps only the day. A Time keeps only the time on day 0, which is how AsDateTime
        // recognises a time alone.
        case FieldType::Date: Store(Stamp{detail::ToStamp(value).date, 0}); return;
        case FieldType::Time: Store(Stamp{0, detail::ToStamp(value).time}); return;
        case FieldType::String:
        case FieldType::Memo: Store(DateTimeToStr(value)); return;
        default: throw Error(FieldError(*this, "a number cannot be set from a date"));
    }
}

void Field::SetAsBytes(std::string_view bytes) {
    if (def_.Type == FieldType::Blob) Store(std::string(bytes));
    else SetAsString(Cp1252ToUtf8(bytes));
}

void Field::SetAsBoolean(bool value) {
    if (def_.Type == FieldType::String || def_.Type == FieldType::Memo) Store(std::string(value ? "True" : "False"));
    else SetAsInteger(value ? 1 : 0);
}

// The monostate alternative is NULL.
void Field::Clear() { Store(std::monostate{}); }

}  // namespace db
