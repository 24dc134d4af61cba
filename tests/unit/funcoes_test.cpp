/*
 * Checks the text and number helpers of funcoes: replacing one character, taking the nth field of
 * a delimited text, rounding or truncating a Currency to some decimal places, trimming, quoting
 * for SQL, and reading 32-bit integers. Each test runs a table of cases under SCOPED_TRACE, so a
 * failing row names its inputs. Error paths are checked by the exact invalid_argument message.
 * Amounts are built from text through C, so they are exact and never pass through a double.
 */
#include "common/funcoes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// An invalid literal in a table makes Parse throw, which fails the whole test rather than one
// expectation.
Currency C(const char* text) { return Currency::Parse(text); }

TEST(TrocaCar, ReplacesInsideAndKeepsBlankEnds) {
    struct Case { std::string text, from, to, expected; };
    // `from` must be exactly one character, and a two-byte UTF-8 character counts as one. Blanks
    // at the ends of the text, meaning spaces and control characters, are never touched. `to` may
    // be empty, which deletes, or longer than one character.
    const Case cases[] = {
        {"12,5", ",", ".", "12.5"},
        {"1234", ",", ".", "1234"},
        {"10/12/2026", "/", ".", "10.12.2026"},
        {" 1,5 ", ",", ".", " 1.5 "},
        {"", ",", ".", ""},
        {"   ", " ", "x", "   "},                   // blanks at the ends are never replaced
        {" a b ", " ", "_", " a_b "},                // ... but blanks inside are
        {"\t1,5\r\n", ",", ".", "\t1.5\r\n"},        // control characters count as blanks
        {",1,", ",", ".", ".1."},                    // a separator at an end is not a blank
        {"Ação", "ç", "c", "Acão"},                  // one character of two bytes
        {"pão", "a", "e", "pão"},                    // exact comparison: 'ã' is not 'a'
        {"São Paulo", "ã", "a", "Sao Paulo"},
        {"ABA", "a", "x", "ABA"},                    // case counts
        {"a-b-c", "-", "", "abc"},                   // an empty replacement deletes
        {"a-b", "-", " -> ", "a -> b"},
        {"a-b", "", ".", "a-b"},                     // not exactly one character: unchanged
        {"a-b", "-b", ".", "a-b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "' '" + c.from + "' '" + c.to + "'");
        EXPECT_EQ(TrocaCar(c.text, c.from, c.to), c.expected);
    }
}

TEST(Extract, FieldsCountedFromOneAndNeverTrimmed) {
    struct Case { std::string delimiter; int num; std::string text, expected; };
    // Fields are counted from 1. A number of 0 or below, or past the last field, gives "". For
    // example, "12 - Arroz-doce" split on "-" gives "12 ", " Arroz" and "doce". A multi-byte
    // delimiter only splits where the whole sequence occurs.
    const Case cases[] = {
        {"-", 1, "12 - Arroz", "12 "},
        {"-", 2, "12 - Arroz-doce", " Arroz"},
        {"-", 3, "12 - Arroz-doce", "doce"},
        {"-", 4, "12 - Arroz-doce", ""},
        {";", 1, "a;;b", "a"},
        {";", 2, "a;;b", ""},
        {";", 3, "a;;b", "b"},
        {";", 2, "a;", ""},                          // a separator at the end is followed by an empty field
        {";", 3, "a;", ""},
        {";", 1, ";a", ""},
        {"-", 1, "abc", "abc"},
        {"-", 0, "abc", ""},
        {"-", -1, "abc", ""},
        {"-", 1, "", ""},
        {"-", 2, "", ""},
        {"–", 2, "12 – Café", " Café"},              // a separator of three bytes
        {"é", 2, "café-é", "-"},
        {"", 1, "a-b", "a-b"},                       // empty separator: never splits
        {"", 2, "a-b", ""},
        {" - ", 2, "17 - CASA-NOVA", "CASA-NOVA"},   // a longer separator splits at whole occurrences
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.delimiter + "' " + std::to_string(c.num) + " '" + c.text + "'");
        EXPECT_EQ(Extract(c.delimiter, c.num, c.text), c.expected);
    }
}

// Extract keeps the blanks beside the delimiter, so a list item's code and name are trimmed after
// extraction.
TEST(Extract, CodeOfAListItemIsTheTrimmedFirstField) {
    EXPECT_EQ(Trim(Extract("-", 1, "17 - CASA-NOVA")), "17");
    EXPECT_EQ(Trim(Extract("-", 2, "3 - Sem cebola")), "Sem cebola");
}

TEST(Arredonda, RoundsExactlyOnTheFourDecimalValue) {
    struct Case { const char* amount; int places; std::string mode; const char* expected; };
    // Rounding works on the exact four-decimal value, so 1.005 to two places is 1.01, half away
    // from zero. Negative places behave as zero, and four or more places return the amount
    // unchanged. Only the exact mode "T" truncates: "t", "" and "TT" all round.
    const Case cases[] = {
        {"2.675", 2, "A", "2.68"},
        {"2.6749", 2, "A", "2.67"},
        {"0", 2, "A", "0"},
        {"1.005", 2, "A", "1.01"},
        {"1.0049", 2, "A", "1"},
        {"1.0005", 3, "A", "1.001"},
        {"1.0004", 3, "A", "1"},
        {"1.005", 2, "t", "1.01"},                   // any mode but "T" rounds
        {"1.005", 2, "", "1.01"},
        {"1.005", 2, "TT", "1.01"},
        {"-1.005", 2, "A", "-1.01"},                 // negative: mirror of the positive amount
        {"-2.6749", 2, "A", "-2.67"},
        {"2.5", 0, "A", "3"},
        {"2.5", -3, "A", "3"},                       // below zero places counts as zero
        {"1.2345", 1, "A", "1.2"},
        {"1.25", 1, "A", "1.3"},
        {"1.2345", 4, "A", "1.2345"},                // four or more places: unchanged
        {"1.2345", 7, "A", "1.2345"},
        {"922337203685477.5807", 2, "A", "922337203685477.58"},  // the largest amount: no overflow
        {"-922337203685477.5808", 2, "A", "-922337203685477.58"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.amount) + " " + std::to_string(c.places) + " '" + c.mode + "'");
        EXPECT_EQ(Arredonda(C(c.amount), c.places, c.mode).Raw(), C(c.expected).Raw());
    }
}

TEST(Arredonda, TruncatesTowardZeroInModeT) {
    struct Case { const char* amount; int places; const char* expected; };
    // Mode T cuts toward zero and keeps at least one decimal, so 1.25 at 0 or -5 places gives 1.2.
    // The amount times 10^places must fit a 32-bit int: 21474836.47 x 100 = 2147483647 still fits.
    const Case cases[] = {
        {"1.239", 2, "1.23"},
        {"-1.239", 2, "-1.23"},
        {"1.25", 0, "1.2"},                          // one place at least
        {"1.25", -5, "1.2"},
        {"1.2345", 4, "1.2345"},
        {"1.2345", 9, "1.2345"},
        {"1.2345", 3, "1.234"},
        {"0.999", 1, "0.9"},
        {"-0.05", 1, "0"},
        {"0", 2, "0"},
        {"21474836.47", 2, "21474836.47"},           // the product 2147483647 is the largest 32-bit value
        {"-21474836.48", 2, "-21474836.48"},
        {"21474836.479", 2, "21474836.47"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.amount) + " " + std::to_string(c.places));
        EXPECT_EQ(Arredonda(C(c.amount), c.places, "T").Raw(), C(c.expected).Raw());
    }
}

TEST(Arredonda, ModeTFailsOutsideTheIntegerRange) {
    struct Case { const char* amount; int places; const char* message; };
    // The message names the scaled value with all its digits. For example, 3 at nine places is
    // 3000000000, which is above the 32-bit maximum.
    const Case cases[] = {
        {"21474836.48", 2, "'2147483648' is not a valid integer value"},
        {"-21474836.49", 2, "'-2147483649' is not a valid integer value"},
        {"3", 9, "'3000000000' is not a valid integer value"},
        // Far beyond 15 digits the value is still named by all of its digits (never cut at an exponent).
        {"922337203685477.5807", 9, "'922337203685477580700000' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.amount) + " " + std::to_string(c.places));
        try {
            Arredonda(C(c.amount), c.places, "T");
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // At ten places, the failure is out_of_range rather than the integer-value message.
    EXPECT_THROW(Arredonda(C("1"), 10, "T"), std::out_of_range);
}

TEST(Trim, RemovesCodesUpTo32AtBothEnds) {
    struct Case { std::string text, expected; };
    // Only bytes 0 to 32 are stripped, and only at the ends. A UTF-8 no-break space is made of
    // bytes above 32, so it stays.
    const Case cases[] = {
        {"  abc  ", "abc"},
        {"\t\r\n\x01" "a b\x1f", "a b"},
        {"", ""},
        {" \t ", ""},
        {"\xc2\xa0x\xc2\xa0", "\xc2\xa0x\xc2\xa0"},  // a no-break space is not a blank
        {"ção ", "ção"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        EXPECT_EQ(Trim(c.text), c.expected);
    }
}

TEST(QuotedStr, QuotesAndDoublesInnerQuotes) {
    struct Case { std::string text, expected; };
    // Each single quote inside the text is doubled, so quotes in the input stay part of the SQL
    // literal.
    const Case cases[] = {
        {"", "''"},
        {"abc", "'abc'"},
        {"D'Ávila", "'D''Ávila'"},
        {"'", "''''"},
        {"x' OR '1'='1", "'x'' OR ''1''=''1'"},
        {"10.12.2026 00:00", "'10.12.2026 00:00'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(QuotedStr(c.text), c.expected);
    }
}

TEST(StrToInt, ReadsWholeNumbersInThe32BitRange) {
    struct Case { std::string text; bool ok; int value; };
    // Only an optional sign and digits are read, with no blanks or commas, within the 32-bit
    // range. On failure, TryStrToInt returns false and StrToInt throws. The minimum is written as
    // -2147483647 - 1 because 2147483648 does not fit an int.
    const Case cases[] = {
        {"17", true, 17},
        {"-17", true, -17},
        {"+5", true, 5},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {" 17", false, 0},
        {"17 ", false, 0},
        {"1,5", false, 0},
        {"12a", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        int value = 0;
        EXPECT_EQ(TryStrToInt(c.text, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(StrToInt(c.text), c.value);
        } else {
            try {
                StrToInt(c.text);
                ADD_FAILURE() << "no exception";
            } catch (const std::invalid_argument& e) {
                EXPECT_EQ(std::string(e.what()), "'" + c.text + "' is not a valid integer value");
            }
        }
    }
}

}  // namespace
