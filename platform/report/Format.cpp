/*
 * Turns numbers and the print time into report text through the regional formatting helpers;
 * FormatNumber picks the pattern for each layout format.
 */
#include "platform/report/Format.h"

#include "common/Regional.h"

namespace report {

std::string GeneralNumber(Currency value) { return FloatToStr(value); }
std::string GeneralNumber(double value) { return FloatToStr(value); }

std::string FormatNumber(Currency value, Format format) {
    switch (format) {
    case Format::None: return FloatToStr(value);
    case Format::Fixed2: return ::Format("%2.2f", value);
    case Format::Money2: return ::Format("%2.2m", value);
    }
    // Reached only for a value outside the enum's three.
    return {};
}

std::string PrintedAtText(const DateTime& at) { return DateToStr(at) + " - " + TimeToStr(at); }

} // namespace report
