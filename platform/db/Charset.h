#pragma once
// Text crosses into and out of the database as Windows-1252 bytes (the connection has no character set,
// so the stored bytes pass unchanged). Inside the program every text is UTF-8.
#include <string>
#include <string_view>

namespace db {

// Every byte maps to one character; the five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the control characters of the same code, so a read followed by a write gives back
// the same bytes.
std::string Cp1252ToUtf8(std::string_view bytes);

// Throws db::Error when the text is not valid UTF-8 or holds a character that Windows-1252 cannot write
// (e.g. "€" converts, "→" does not): nothing is written in place of it.
std::string Utf8ToCp1252(std::string_view text);

}  // namespace db
