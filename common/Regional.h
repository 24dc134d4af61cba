#pragma once
// The regional settings that every displayed number, date and time follows (Brazilian), and the
// formatting routines built on them. The settings are made once and never change while the program runs.
#include <string>
#include <string_view>

#include "common/Currency.h"
#include "common/DateTime.h"

struct FormatSettings {
    char DecimalSeparator = ',';
    char ThousandSeparator = '.';
    char DateSeparator = '/';     // short date: dd/MM/yyyy
    char TimeSeparator = ':';     // long time: hh:mm:ss
    std::string CurrencyString = "R$";  // money reads "R$ 1.234,50", a negative amount "-R$ 1.234,50"
};

const FormatSettings& Regional();

// Delphi-style number patterns of one section: '0' a digit always shown, '#' a digit shown when needed,
// '.' the decimal separator, ',' anywhere before it groups thousands ("###,##0.00", "##0.00##", "##0.00").
// Rounds an exact half away from zero; a value that rounds to zero shows no minus sign.
// A double is taken at 15 significant digits first (2.675 shows as 2,68 with two decimals).
// Throws std::invalid_argument for any other character in the pattern, or a double that is not finite.
std::string FormatFloat(std::string_view pattern, Currency value);
std::string FormatFloat(std::string_view pattern, double value);

// Format-style text with one directive %[-][width][.decimals]f or ...m around literal text ("%%" is a '%'):
// 'f' a fixed number without grouping ("%2.2f": 12,50), 'm' money with the currency sign and grouping
// ("%2.2m": R$ 1.234,50). Decimals default to 2; width pads with blanks on the left ('-': on the right).
std::string Format(std::string_view format, Currency value);
std::string Format(std::string_view format, double value);

// General number text: no grouping, no trailing zeros ("12,5", "40", "0"). A Currency is written exactly;
// a double at 15 significant digits, in the form 1,5E20 / 1E-7 when it is that large or that small.
std::string FloatToStr(Currency value);
std::string FloatToStr(double value);

// "dd/MM/yyyy" and "hh:mm:ss". A DateTime without a date (0/0/0) writes no date part.
// DateTimeToStr leaves the time out at exactly midnight, and writes only the time when there is no date.
std::string DateToStr(const DateTime& value);
std::string TimeToStr(const DateTime& value);
std::string DateTimeToStr(const DateTime& value);

// Reads exactly "dd/MM/yyyy" (two, two and four digits) naming a real calendar date; the time is 00:00:00.
// Throws std::invalid_argument "'<text>' is not a valid date" otherwise.
DateTime StrToDate(std::string_view text);
