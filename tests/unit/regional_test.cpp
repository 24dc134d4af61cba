/*
 * Checks the regional text of amounts and dates: a comma as the decimal separator, points between
 * groups of thousands, an "R$ " prefix for money, and dates written day/month/year. FormatFloat
 * and Format work on the exact Currency value and round half away from zero. Doubles are first
 * taken at 15 significant digits, so binary error such as 2.675 lying below itself does not change
 * the result. Unknown patterns and directives raise invalid_argument. Date text treats zero fields
 * as absent, and StrToDate accepts only real calendar dates in the short form.
 */
#include "common/Regional.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "common/funcoes.h"

namespace {

Currency C(const char* text) { return Currency::Parse(text); }

// In a pattern, '0' forces a digit, '#' is optional, ',' in the integer part turns on grouping,
// and '.' marks the decimal comma. In "##0.00##" there are two to four decimals, so 1.125 keeps
// three. When -0.0049 rounds to zero it loses its minus sign.
TEST(FormatFloat, PatternsOfTheScreens) {
    struct Case { const char* pattern; const char* value; const char* expected; };
    const Case cases[] = {
        {"###,##0.00", "1234.5", "1.234,50"},
        {"###,##0.00", "0", "0,00"},
        {"###,##0.00", "-0.005", "-0,01"},
        {"###,##0.00", "0.005", "0,01"},
        {"###,##0.00", "-0.0049", "0,00"},           // rounds to zero: no minus sign
        {"###,##0.00", "999.995", "1.000,00"},       // the carry reaches a new group
        {"###,##0.00", "1234567.891", "1.234.567,89"},
        {"###,##0.00", "-1234567.891", "-1.234.567,89"},
        {"###,##0.00", "100", "100,00"},
        {"###,##0.00", "922337203685477.5807", "922.337.203.685.477,58"},
        {"###,##0.00", "-922337203685477.5808", "-922.337.203.685.477,58"},
        {"##0.00##", "1.5", "1,50"},
        {"##0.00##", "1.125", "1,125"},
        {"##0.00##", "2", "2,00"},
        {"##0.00##", "0.3333", "0,3333"},
        {"##0.00##", "1234.5", "1234,50"},           // no grouping
        {"##0.00", "1234.5", "1234,50"},
        {"##0.00", "-12.3", "-12,30"},
        {"##0.00", "2.675", "2,68"},
        {"##0.00", "2.665", "2,67"},                 // half away from zero, not to even
        {"##0.00", "-2.665", "-2,67"},
        {"0", "2.5", "3"},
        {"#.##", "0.5", ",5"},                       // no '0' before the point: no leading zero
        {"000", "7", "007"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + c.value);
        EXPECT_EQ(FormatFloat(c.pattern, C(c.value)), c.expected);
    }
}

TEST(FormatFloat, DoublesAreTakenAtFifteenDigits) {
    struct Case { const char* pattern; double value; const char* expected; };
    // 1e20 is beyond Currency's range but still formats, so doubles are not converted to Currency
    // here.
    const Case cases[] = {
        {"###,##0.00", 1234.5, "1.234,50"},
        {"##0.00", 2.675, "2,68"},                   // 2.67499999999999982... as a double
        {"##0.00", 1.005, "1,01"},                   // 1.00499999999999989...
        {"##0.00", -0.005, "-0,01"},
        {"##0.00", -0.0, "0,00"},
        {"##0.00##", 0.1 + 0.2, "0,30"},
        {"###,##0.00", 1e20, "100.000.000.000.000.000.000,00"},
        {"##0.00", 1e-20, "0,00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " " + std::to_string(c.value));
        EXPECT_EQ(FormatFloat(c.pattern, c.value), c.expected);
    }
    EXPECT_THROW(FormatFloat("##0.00", std::nan("")), std::invalid_argument);
}

TEST(FormatFloat, RejectsPatternsItDoesNotKnow) {
    // Sections, literal text, a second point and percent are all refused.
    for (const char* pattern : {"0.00;-0.00", "R$ 0.00", "0.0.0", "0%"}) {
        SCOPED_TRACE(pattern);
        EXPECT_THROW(FormatFloat(pattern, C("1")), std::invalid_argument);
    }
}

TEST(Format, FixedAndMoneyDirectives) {
    struct Case { const char* format; const char* value; const char* expected; };
    // %w.pf gives the width and the decimals, and '-' pads on the right. %m puts "R$ " after any
    // minus sign and groups thousands. %% is a literal percent. The format needs exactly one f or
    // m directive, and any other count or letter throws.
    const Case cases[] = {
        {"%2.2f", "12.5", "12,50"},
        {"%2.2f", "1234.5", "1234,50"},
        {"%2.2f", "2", "2,00"},
        {"%2.2f", "-0.005", "-0,01"},
        {"%2.2f", "0", "0,00"},
        {"%2.2m", "1234.5", "R$ 1.234,50"},
        {"%2.2m", "0", "R$ 0,00"},
        {"%2.2m", "-1234.567", "-R$ 1.234,57"},
        {"%2.2m", "1000000", "R$ 1.000.000,00"},
        {"%f", "1.5", "1,50"},
        {"%.0f", "2.5", "3"},
        {"%8.2f", "1.5", "    1,50"},
        {"%-8.2f|", "1.5", "1,50    |"},
        {"Total: %2.2m", "5", "Total: R$ 5,00"},
        {"%2.2f%%", "5", "5,00%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.value);
        EXPECT_EQ(Format(c.format, C(c.value)), c.expected);
    }
    EXPECT_EQ(Format("%2.2f", 12.5), "12,50");
    EXPECT_EQ(Format("%2.2m", 1234.5), "R$ 1.234,50");
    for (const char* bad : {"", "no value", "%d", "%2.2f %2.2f", "%2.2", "%s"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Format(bad, C("1")), std::invalid_argument);
    }
}

TEST(FloatToStr, GeneralTextOfAnAmount) {
    struct Case { const char* value; const char* expected; };
    // Trailing zeros are dropped and no grouping is used, so 12.50 gives "12,5".
    const Case cases[] = {
        {"12.5", "12,5"}, {"40", "40"}, {"0", "0"}, {"-0.0001", "-0,0001"}, {"1234567.89", "1234567,89"},
        {"12.50", "12,5"}, {"-3", "-3"}, {"922337203685477.5807", "922337203685477,5807"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FloatToStr(C(c.value)), c.expected);
    }
    // The money text of SQL: the general text with its decimal comma turned into a point.
    EXPECT_EQ(TrocaCar(FloatToStr(C("12.50")), ",", "."), "12.5");
}

TEST(FloatToStr, GeneralTextOfADouble) {
    struct Case { double value; const char* expected; };
    // Up to 15 significant digits are kept, so 1/3 gives fifteen threes. Beyond 15 integer digits,
    // or below 1e-5, the text switches to the "E" form, with no plus sign and no exponent padding.
    const Case cases[] = {
        {2.0, "2"},
        {1.5, "1,5"},
        {0.0, "0"},
        {-0.0, "0"},
        {-12.25, "-12,25"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3.0, "0,333333333333333"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1,23456789012346E15"},
        {1e20, "1E20"},
        {0.00001, "0,00001"},
        {0.0000015, "1,5E-6"},
        {-2.5e-7, "-2,5E-7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value));
        EXPECT_EQ(FloatToStr(c.value), c.expected);
    }
}

TEST(DateAndTimeText, ShortDateAndLongTime) {
    // The fields are given in the order year, month, day, hour, minute, second, millisecond. At
    // midnight, DateTimeToStr gives the date alone. An all-zero date part gives an empty date.
    const DateTime morning{2026, 12, 1, 9, 5, 7, 250};
    EXPECT_EQ(DateToStr(morning), "01/12/2026");
    EXPECT_EQ(TimeToStr(morning), "09:05:07");
    EXPECT_EQ(DateTimeToStr(morning), "01/12/2026 09:05:07");
    EXPECT_EQ(DateTimeToStr(DateTime{2026, 12, 10}), "10/12/2026");      // midnight: the date alone
    EXPECT_EQ(DateToStr(DateTime{987, 3, 4}), "04/03/0987");
    EXPECT_EQ(DateToStr(DateTime{}), "");
    EXPECT_EQ(DateTimeToStr(DateTime{}), "");
    EXPECT_EQ(DateTimeToStr(DateTime{0, 0, 0, 23, 59, 0}), "23:59:00");
    // The SQL date literal of a period: the picker's text with "/" turned into ".".
    EXPECT_EQ(QuotedStr(TrocaCar(DateToStr(DateTime{2026, 12, 1}), "/", ".") + " 00:00"), "'01.12.2026 00:00'");
}

TEST(StrToDate, ReadsOnlyRealDatesInTheShortFormat) {
    // The text must be two-digit day, two-digit month and four-digit year, with no blanks or
    // signs, and must name a real date. February 29 is accepted only in leap years, and a century
    // year is a leap year only when it divides by 400.
    EXPECT_EQ(StrToDate("01/12/2026"), (DateTime{2026, 12, 1}));
    EXPECT_EQ(StrToDate("29/02/2024"), (DateTime{2024, 2, 29}));
    EXPECT_EQ(StrToDate("31/12/9999"), (DateTime{9999, 12, 31}));
    for (const char* bad : {"", "1/12/2026", "01/12/26", "01.12.2026", "2026-12-01", "29/02/2025", "31/04/2026",
                            "00/01/2026", "01/13/2026", "01/00/2026", "01/01/0000", "29/02/1900", "01/12/2026 ",
                            " 01/12/2026", "0a/12/2026", "+1/12/2026"}) {
        SCOPED_TRACE(bad);
        try {
            StrToDate(bad);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid date");
        }
    }
    EXPECT_EQ(StrToDate("29/02/2000").day, 29);
}

TEST(DateTimeNow, IsAValidLocalDateAndTime) {
    const DateTime now = DateTime::Now();
    EXPECT_TRUE(DateTime::IsValidDate(now.year, now.month, now.day));
    EXPECT_GE(now.hour, 0); EXPECT_LT(now.hour, 24);
    EXPECT_GE(now.minute, 0); EXPECT_LT(now.minute, 60);
    // The second may reach 60 for a leap second, hence the bound of 61.
    EXPECT_GE(now.second, 0); EXPECT_LT(now.second, 61);
    EXPECT_GE(now.millisecond, 0); EXPECT_LT(now.millisecond, 1000);
}

}  // namespace
