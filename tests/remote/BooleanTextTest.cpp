#include "remote/BooleanText.h"

#include <gtest/gtest.h>

#include "Exceptions.h"

namespace remote {
namespace {

struct Case {
    std::string Text;
    bool Value;
};

TEST(BooleanText, ReadsNumbersAndWords)
{
    const Case cases[] = {
        {"1", true},      {"0", false},   {"-1", true},       {"+7", true},
        {"0.0", false},   {"000", false}, {"-0", false},      {".5", true},
        {"5.", true},     {"0.", false},  {".0", false},      {"0.001", true},
        {"1e5", true},    {"1E-5", true}, {"0e99", false},    {"2e+3", true},
        {" 1 ", true},    {"  0", false}, {"1e-99999", true}, {"INF", true},
        {"+inf", true},   {"-Inf", true}, {"nan", true},      {"True", true},
        {"FALSE", false}, {"tRuE", true}, {"false", false},   {"12345678901234567890", true},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(StrToBool(text), value) << "text: '" << text << "'";
}

// The named numbers take the spaces any number takes. Exponents beyond any
// floating-point range: only the digits before the exponent decide whether
// the number is zero, so none overflows or underflows.
TEST(BooleanText, NamedNumbersWithSpacesAndExponentsBeyondAnyRange)
{
    const Case cases[] = {
        {" INF ", true},
        {"  nan", true},
        {"-inf  ", true},
        {"1e99999", true},
        {"1E+4933", true},
        {"9e-4951", true},
        {"0e99999", false},
        {"-0.000e-99999", false},
        {"1e99999999999999999999999999", true},
        {"0.0E+99999999999999999999", false},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(StrToBool(text), value) << "text: '" << text << "'";
    // Only the four named numbers: a sign before NAN makes it no number.
    for (const std::string text : {"+NAN", "+nan", "\tINF", "INF\n", "1e99999x"})
        EXPECT_THROW(StrToBool(text), EConvertError) << "text: '" << text << "'";
}

TEST(BooleanText, RefusesWhatIsNeitherANumberNorAWord)
{
    const std::string cases[] = {
        "",    " ",     "yes",   "T", "1e", "e5", "1.2.3", "+-1",      "--1",  "1,000", "0x1", "1 0",   "\t1",
        "1\n", " True", "True ", "-", ".",  "+",  "1e+",   "INFINITY", "-NAN", "1,5",   "٣",   "1e5.0",
    };
    for (const std::string& text : cases) {
        try {
            StrToBool(text);
            ADD_FAILURE() << "accepted: '" << text << "'";
        } catch (const EConvertError& error) {
            EXPECT_EQ(error.Message(), "'" + text + "' is not a valid boolean value");
        }
    }
}

TEST(BooleanText, TakesTheLocalesDecimalSeparator)
{
    EXPECT_TRUE(StrToBool("1,5", ","));
    EXPECT_FALSE(StrToBool("0,0", ","));
    EXPECT_THROW(StrToBool("1.5", ","), EConvertError);
    EXPECT_THROW(StrToBool("1,2,3", ","), EConvertError);
    // A separator of more than one byte, as some locales have.
    EXPECT_TRUE(
        StrToBool("1\xd9\xab"
                  "5",
                  "\xd9\xab"));
    EXPECT_THROW(StrToBool("1.5", "\xd9\xab"), EConvertError);
}

}  // namespace
}  // namespace remote
