/*
 * Converts between Windows-1252 bytes and UTF-8. Bytes below 0x80 and from 0xA0 up map to the code
 * point of the same value, and the 32 bytes 0x80..0x9F go through the kHigh table. The reverse
 * direction walks UTF-8 sequences, rejects malformed ones and finds each code point's byte with
 * ByteOf.
 */
#include "platform/db/Charset.h"

#include <array>
#include <cstdint>

#include "platform/db/Error.h"

namespace db {

namespace {

// Code points of bytes 0x80..0x9F; the undefined five map to the C1 control of the same code.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Every code point passed here is below 0x10000, so one to three bytes suffice; for example, 0xE9
// becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Returns -1 for a code point that has no byte. The 32 table entries are searched one by one.
int ByteOf(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (std::size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == cp) return static_cast<int>(0x80 + i);
    return -1;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    // Each byte from 0x80 up grows to two or three bytes; the extra eighth is only a first guess
    // at the size.
    out.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char b : bytes) {
        if (b < 0x80) out += static_cast<char>(b);
        else if (b < 0xA0) AppendUtf8(out, kHigh[b - 0x80]);
        else AppendUtf8(out, b);
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) { out += static_cast<char>(lead); ++i; continue; }
        // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, so they get -1, as
        // does a stray continuation byte 0x80..0xBF.
        int extra = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
        // The whole sequence must fit in the text: for a lead at offset i, its last byte at i +
        // extra must lie inside the text. Errors report the lead byte's offset.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size())
            throw Error("Text is not valid UTF-8 at byte " + std::to_string(i));
        // Keeps the lead's payload bits. For "é" (0xC3 0xA9), extra is 1 and the mask is 0x1F, so
        // cp starts at 0x03 and becomes (0x03 << 6) | 0x29 = 0xE9, which ByteOf turns into byte
        // 0xE9.
        char32_t cp = lead & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80) throw Error("Text is not valid UTF-8 at byte " + std::to_string(i));
            cp = (cp << 6) | (c & 0x3F);
        }
        // Rejects overlong three- and four-byte forms and code points above 0x10FFFF.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            throw Error("Text is not valid UTF-8 at byte " + std::to_string(i));
        const int b = ByteOf(cp);
        if (b < 0)
            throw Error("Character '" + std::string(text.substr(i, extra + 1)) +
                        "' cannot be written in Windows-1252");
        out += static_cast<char>(b);
        i += extra + 1;
    }
    return out;
}

}  // namespace db
