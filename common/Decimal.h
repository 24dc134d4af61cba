#pragma once
// Internal to common/: a decimal number as a string of digits, used to round and write numbers exactly.
#include <string>

#include "common/Currency.h"

namespace common_detail {

// value = (negative ? -1 : 1) * digits * 10^-scale, digits being decimal digits without a sign.
struct Decimal {
    bool negative = false;
    std::string digits = "0";
    int scale = 0;           // digits after the decimal point; 0 or more once normalised
};

Decimal FromCurrency(Currency value);
// A finite double taken at 15 significant digits (what the host's general format shows of it).
Decimal FromDouble(double value);

// Rounds to at most `places` decimals (0 or more), an exact half away from zero.
void RoundTo(Decimal& d, int places);
bool IsZero(const Decimal& d);
// Digits before the point (no leading zeros, empty for a value below one) and the decimals.
std::string IntegerPart(const Decimal& d);
std::string FractionPart(const Decimal& d);

}  // namespace common_detail
