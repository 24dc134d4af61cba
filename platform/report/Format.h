#pragma once
// How the layouts write numbers and the print time, with the server's Brazilian regional settings.
#include <string>

#include "common/Currency.h"
#include "common/DateTime.h"
#include "platform/report/Layout.h"

namespace report {

// A number as the general format shows it: no grouping, no trailing zeros ("2", "1,5", "-0,25").
std::string GeneralNumber(Currency value);
std::string GeneralNumber(double value);

// A number in one of the layouts' formats; Format::None is GeneralNumber.
std::string FormatNumber(Currency value, Format format);

// "dd/MM/yyyy - hh:mm:ss"
std::string PrintedAtText(const DateTime& at);

} // namespace report
