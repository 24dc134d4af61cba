#pragma once
// Plain helper functions that both servers use while they build SQL text and take codes out of list texts.
// Texts are UTF-8; "a character" is one Unicode character, which may be several bytes.
#include <string>
#include <string_view>

#include "common/Currency.h"

// Replaces every VSVar1 in VSCpo by VSVar2, leaving the blanks (code 32 or less) at both ends as they are.
// VSVar1 must be exactly one character, otherwise the text comes back unchanged; VSVar2 is put in as given
// (an empty VSVar2 deletes the character).
std::string TrocaCar(std::string_view VSCpo, std::string_view VSVar1, std::string_view VSVar2);

// StaOpe "T" (exactly): cuts VNVlr toward zero to VIQtdCas places (one place when VIQtdCas < 1);
// throws std::invalid_argument "'<n>' is not a valid integer value" when VNVlr * 10^places leaves the
// 32-bit range, and std::out_of_range for more than 9 places.
// Any other StaOpe: rounds to VIQtdCas places (0 to 4; below 0 counts as 0, above 4 leaves the amount as it
// is), an exact half away from zero, so that a negative amount rounds like its positive counterpart.
Currency Arredonda(Currency VNVlr, int VIQtdCas, std::string_view StaOpe);

// Field Num (counted from 1) of Origem split at every Delimitador; empty when there is no such field.
// Fields are not trimmed. An empty Delimitador never splits; a longer one splits at each whole occurrence.
std::string Extract(std::string_view Delimitador, int Num, std::string_view Origem);

// The text without the blanks (code 32 or less) at both ends.
std::string Trim(std::string_view text);

// Equal texts without regard to the case of the ASCII letters (names of fields, parameters, settings).
bool SameText(std::string_view a, std::string_view b);

// A text as an SQL string literal: single quotes around it, every single quote inside doubled.
// Every text that goes into SQL goes through this.
std::string QuotedStr(std::string_view text);

// Reads a whole number in the 32-bit range: an optional sign and decimal digits, nothing else.
// Throws std::invalid_argument "'<text>' is not a valid integer value" on anything else.
int StrToInt(std::string_view text);
bool TryStrToInt(std::string_view text, int& value);
