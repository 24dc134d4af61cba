/*
 * Checks Currency, a fixed-point amount whose Raw() is the value in ten-thousandths as a signed
 * 64-bit integer, so 12.5 is 125000. Parse accepts an optional sign, digits and one separator,
 * either a comma or a point, and rounds beyond four decimals half away from zero. Anything else,
 * including values past the 64-bit range, gets invalid_argument with a fixed message. FromDouble
 * reads a double at 15 significant digits and then rounds the same way. Multiply rounds the
 * product to the nearest ten-thousandth, even where the raw product needs more than 64 bits.
 */
#include "common/Currency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

TEST(CurrencyParse, ReadsOneSeparatorAndRoundsBeyondFourDecimals) {
    struct Case { std::string text; std::int64_t raw; };
    // "0.00005" is exactly half a raw unit, so it becomes 1. "1.99995" is 19999.5 raw and carries
    // into the integer part as 20000. The last two cases are the int64 extremes.
    const Case cases[] = {
        {"12,5", 125000},
        {"12.5", 125000},
        {"-3", -30000},
        {"+3", 30000},
        {"0", 0},
        {"-0", 0},
        {",5", 5000},
        {"5.", 50000},
        {"0.0001", 1},
        {"0.00005", 1},                              // half away from zero
        {"-0.00005", -1},
        {"0.000049999", 0},
        {"1.99995", 20000},
        {"00012.3400", 123400},
        {"922337203685477.5807", std::numeric_limits<std::int64_t>::max()},
        {"-922337203685477.5808", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Currency::Parse(c.text).Raw(), c.raw);
    }
}

TEST(CurrencyParse, RejectsEverythingElse) {
    // "922337203685477.5808" is one raw unit above the int64 maximum and is rejected. Blanks at
    // either end, thousands separators, exponents, currency prefixes and hex are all refused with
    // the same message form.
    for (const std::string text : {"", "-", ",", "1.234,56", "1,2,3", " 1", "1 ", "1e3", "R$ 5", "abc", "--1",
                                   "922337203685477.5808", "99999999999999999999", "0x10"}) {
        SCOPED_TRACE("'" + text + "'");
        try {
            Currency::Parse(text);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), "'" + text + "' is not a valid number");
        }
    }
}

TEST(CurrencyFromDouble, NearestTenThousandthHalvesAwayFromZero) {
    struct Case { double value; std::int64_t raw; };
    // As doubles, 2.675 and 123456789.12345 lie just below their decimal text. Reading them at 15
    // significant digits first still gives 26750 and ...1235.
    const Case cases[] = {
        {0.0, 0},
        {-0.0, 0},
        {12.5, 125000},
        {0.1 + 0.2, 3000},                           // 0.30000000000000004
        {2.675, 26750},
        {1.00005, 10001},
        {-1.00005, -10001},
        {0.00004999, 0},
        {1e-300, 0},
        {123456789.12345, 1234567891235},            // 123456789.12344999..., read at 15 digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Currency::FromDouble(c.value).Raw(), c.raw);
    }
    // The largest amount is about 9.22e14, so 1e15 and -1e300 give out_of_range. NaN and infinity
    // give invalid_argument instead.
    EXPECT_THROW(Currency::FromDouble(1e15), std::out_of_range);
    EXPECT_THROW(Currency::FromDouble(-1e300), std::out_of_range);
    EXPECT_THROW(Currency::FromDouble(std::nan("")), std::invalid_argument);
    EXPECT_THROW(Currency::FromDouble(INFINITY), std::invalid_argument);
}

TEST(CurrencyMultiply, QuantityTimesPriceToTheNearestTenThousandth) {
    struct Case { const char* quantity; const char* price; const char* expected; };
    // In "0.333 x 10.01", the raw values are 3330 x 100100 = 333333000. That is 33333.3
    // ten-thousandths, which rounds to 33333, or 3.3333.
    const Case cases[] = {
        {"2", "5.5", "11"},
        {"1.5", "4", "6"},
        {"0.333", "10.01", "3.3333"},                // 3.33333
        {"0.3335", "0.0003", "0.0001"},              // 0.00010005
        {"0.5", "0.0001", "0.0001"},                 // exact half of a ten-thousandth goes up
        {"-0.5", "0.0001", "-0.0001"},               // ... and away from zero below it
        {"0.4999", "0.0001", "0"},
        {"300", "99999999.9999", "29999999999.97"},
        {"0", "123.45", "0"},
        {"1.2345", "6789.0123", "8381.0357"},        // 8381.03568435
        // Values whose raw product needs more than 64 bits are still exact.
        {"10000", "92233720368.5477", "922337203685477"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.quantity) + " x " + c.price);
        EXPECT_EQ(Currency::Multiply(Currency::Parse(c.quantity), Currency::Parse(c.price)).Raw(),
                  Currency::Parse(c.expected).Raw());
    }
    // 1000000 x 1000000000 = 1e15 is past the largest amount.
    EXPECT_THROW(Currency::Multiply(Currency::FromInt(1000000), Currency::FromInt(1000000000)), std::out_of_range);
}

}  // namespace
