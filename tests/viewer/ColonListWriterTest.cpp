#include "ColonListWriter.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ColonList.h"
#include "ImageList.h"

namespace viewer {
namespace {

// The round trips read the texts back with the remote's own reader.
using remote::SplitColonList;
using Items = std::vector<std::string>;

TEST(ColonListWriter, QuotesExactlyTheItemsThatNeedIt)
{
    const std::pair<Items, std::string> cases[] = {
        {{}, ""},
        {{"a"}, "a"},
        {{"a", "b", "c"}, "a:b:c"},
        {{"a b"}, "\"a b\""},
        {{"a:b"}, "\"a:b\""},
        {{""}, "\"\""},
        {{"\"x"}, "\"\"\"x\""},
        {{"in\"side"}, "in\"side"},              // a quote inside an unquoted item is ordinary
        {{"say \"hi\""}, "\"say \"\"hi\"\"\""},  // quoted for the blank, inner quotes doubled
        {{"tab\there"}, "\"tab\there\""},
        {{"\x1f"}, "\"\x1f\""},
        {{"caf\xc3\xa9"}, "caf\xc3\xa9"},  // bytes above 127 are no blanks
        {{"True", "False"}, "True:False"},
    };
    for (const auto& [items, text] : cases)
        EXPECT_EQ(WriteColonList(items), text);
}

TEST(ColonListWriter, RoundTripsThroughTheReadingRules)
{
    const Items cases[] = {
        {"a"},
        {"a", "b", "c"},
        {"with space", "x"},
        {"a:b", "c:d:"},
        {"\"quoted\"", "\"", "\"\""},
        {"", ""},
        {"a", ""},
        {"", "a"},
        {" lead", "trail ", "  "},
        {"line\nbreak", "cr\r", "\x01"},
        {":", "::", ": :"},
        {"x\"", "\"x\" y"},
        {"caf\xc3\xa9 au lait"},
        DemoImageNames(),
    };
    for (const Items& items : cases)
        EXPECT_EQ(SplitColonList(WriteColonList(items)).ToStrings(), items) << "written: " << WriteColonList(items);
}

TEST(ColonListWriter, RejectsAnItemWithCharacterZero)
{
    EXPECT_THROW(WriteColonList({"ok", std::string("a\0b", 3)}), std::invalid_argument);
}

}  // namespace
}  // namespace viewer
