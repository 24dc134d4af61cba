#pragma once
// Small text helpers of the web layer (not part of the screens' API).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace web::text {

// True when s is well-formed UTF-8 (no overlong forms, no surrogates).
bool ValidUtf8(std::string_view s);
// The first max code points of a valid UTF-8 text.
std::string TruncateUtf8(std::string_view s, std::size_t max);
// The characters of a valid UTF-8 text that Windows-1252 holds, the character set of the shop's database;
// the others (emoji, arrows, most symbols) are dropped, so that what a phone types can be stored and looked up.
std::string KeepWin1252(std::string_view s);
// A whole decimal number without sign, blanks or anything else; nullopt otherwise or when too large.
std::optional<long long> ParseDecimal(std::string_view s);
// A decimal number with optional sign and one '.' or ',' before the decimals; nullopt otherwise.
std::optional<double> ParseNumber(std::string_view s);
std::string ToLower(std::string_view s);

}  // namespace web::text
