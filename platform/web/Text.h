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
// A valid UTF-8 text with each character that Windows-1252 (the shop's database) cannot hold (emoji, arrows,
// other scripts) turned into '?', as Windows' own conversion writes it: what a phone types can always be
// stored, and a code typed with a stray symbol never turns into another code.
std::string FitWin1252(std::string_view s);
// A whole decimal number without sign, blanks or anything else; nullopt otherwise or when too large.
std::optional<long long> ParseDecimal(std::string_view s);
// A decimal number with optional sign and one '.' or ',' before the decimals; nullopt otherwise.
std::optional<double> ParseNumber(std::string_view s);
std::string ToLower(std::string_view s);

}  // namespace web::text
