// Numbers typed into fields or given on the command line: the whole text or nothing.
#include <gtest/gtest.h>
#include <cmath>
#include "Files/number_text.h"

// Each case gives the text, whether ParseNumber accepts it, and the value expected when it does.
// Surrounding spaces, a leading or trailing decimal point, a sign and an exponent are accepted.
// Values past the range of double ("1e400"), nan, inf, hex, a comma decimal, trailing text and a
// second sign are refused.
TEST(NumberText, WholeTextIsOneFiniteDecimalNumber) {
    const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"2.5", true, 2.5},       {"-1e3", true, -1000},   {" 12 ", true, 12},     {".5", true, 0.5},
        {"7.", true, 7},          {"+3E-2", true, 0.03},   {"1.7e308", true, 1.7e308},
        {"1e400", false, 0},      {"-1e400", false, 0},    {"nan", false, 0},      {"inf", false, 0},
        {"12abc", false, 0},      {"", false, 0},          {"   ", false, 0},      {"0x10", false, 0},
        {"1,5", false, 0},        {"--1", false, 0},       {"1e", false, 0},       {".", false, 0},
        {"1 2", false, 0},        {"\xe2\x88\x92" "5", false, 0},  // a typographic minus
    };
    for (const auto& c : cases) {
        // The sentinel -42 is none of the expected values, so a parser that writes to v while
        // refusing the text is caught by the else branch.
        double v = -42;
        EXPECT_EQ(ParseNumber(c.text, v), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        } else {
            EXPECT_EQ(v, -42) << "a refused text leaves the value alone: " << c.text;
        }
    }
}

TEST(NumberText, WholeNumbers) {
    const struct {
        const char* text;
        bool ok;
        long long value;
    } cases[] = {
        {"12", true, 12},  {"+3", true, 3},    {"-5", true, -5},   {" 50000 ", true, 50000},
        {"1e9", false, 0}, {"12abc", false, 0}, {"abc", false, 0}, {"", false, 0},
        {"2.0", false, 0}, {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        long long v = -42;
        // An exponent or a decimal point is refused even when the value is whole ("1e9", "2.0"),
        // and so is a value past the range of long long. Unlike the decimal cases, a refused text
        // is not checked against the sentinel here.
        EXPECT_EQ(ParseWholeNumber(c.text, v), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
    EXPECT_EQ(QuoteValue("abc"), "\"abc\"");
    // A 100-character text keeps its first 40 characters followed by "..." inside the quotes.
    EXPECT_EQ(QuoteValue(std::string(100, 'x')), "\"" + std::string(40, 'x') + "...\"");
}
