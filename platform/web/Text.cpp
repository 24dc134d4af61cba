/*
 * Checks, cuts and narrows UTF-8 text, and parses decimal input strictly; each function stands
 * alone and no state is shared. The UTF-8 readers take a character's length from its lead byte,
 * and only ValidUtf8 checks the bytes that follow it.
 */
#include "platform/web/Text.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <charconv>
#include <cmath>

namespace web::text {

bool ValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t cp;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
        else return false;
        // The n continuation bytes sit at i+1..i+n, so i+n must be below the size; for "\xC3\xA9",
        // i+n is 1 of 2.
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong forms: C0 80 decodes to 0 with n=1, which is below 0x80.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

std::string TruncateUtf8(std::string_view s, std::size_t max) {
    std::size_t i = 0, count = 0;
    while (i < s.size() && count < max) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        i += len;
        ++count;
    }
    // A lead byte near the end can claim more bytes than remain, so i is clamped; max counts
    // characters, so 2 on "aéb" gives "aé", three bytes.
    return std::string(s.substr(0, std::min(i, s.size())));
}

std::string FitWin1252(std::string_view s) {
    // Beyond Latin-1, the characters Windows-1252 places at bytes 0x80..0x9F.
    static constexpr char32_t high[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
                                        0x0160, 0x2039, 0x0152, 0x017D, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        const std::string_view ch = s.substr(i, len);
        // 0x7F >> len keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four.
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (std::size_t k = 1; k < ch.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(ch[k]) & 0x3F);
        // Code points 0x80..0x9F, and any others outside Latin-1 and the table, become one '?'
        // each, so the output stays UTF-8.
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF) || std::find(std::begin(high), std::end(high), cp) != std::end(high))
            out += ch;
        else
            out += '?';
        i += len;
    }
    return out;
}

std::optional<long long> ParseDecimal(std::string_view s) {
    // Eighteen digits stay below 10^18, under the long long maximum, so v cannot overflow; no sign
    // is taken.
    if (s.empty() || s.size() > 18) return std::nullopt;
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::optional<double> ParseNumber(std::string_view s) {
    if (s.empty() || s.size() > 40) return std::nullopt;
    std::string t(s);
    bool sep = false, digit = false;
    for (std::size_t i = 0; i < t.size(); ++i) {
        char& c = t[i];
        if (c >= '0' && c <= '9') { digit = true; continue; }
        if ((c == '-' || c == '+') && i == 0) continue;
        // Either '.' or ',' marks the decimals, only once, and becomes '.' for from_chars, so
        // "-3,5" gives -3.5.
        if ((c == '.' || c == ',') && !sep) { sep = true; c = '.'; continue; }
        return std::nullopt;
    }
    if (!digit) return std::nullopt;
    double v = 0;
    // from_chars takes no leading '+', so it is stepped over.
    const char* b = t.data() + (t[0] == '+' ? 1 : 0);
    auto [p, ec] = std::from_chars(b, t.data() + t.size(), v);
    if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string ToLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace web::text
