#include "ColonListWriter.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ColonListSplitter.h"
#include "ImageList.h"

namespace viewer {
namespace {

using testing::SplitColonList;
using Items = std::vector<std::string>;

// The splitter itself, on texts whose items the reading rules fix, so that
// the round trip below rests on a reader that is known to be right.
TEST(ColonListSplitter, FollowsTheReadingRules)
{
    const std::pair<std::string, Items> cases[] = {
        {"", {}},
        {"   ", {}},
        {"a:b:c", {"a", "b", "c"}},
        {":a", {"", "a"}},
        {"a::b", {"a", "", "b"}},
        {"a: :b", {"a", "", "b"}},
        {"a:", {"a", ""}},
        {"a: ", {"a"}},
        {"a b", {"a", "b"}},
        {"a : b", {"a", "b"}},
        {"\"a b:c\"", {"a b:c"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"\"", {""}},
        {"\"open end", {"open end"}},
        {"\"ab\"cd", {"ab", "cd"}},
        {"in\"side", {"in\"side"}},
        {std::string("a\0b", 3), {"a"}},
    };
    for (const auto& [text, items] : cases)
        EXPECT_EQ(SplitColonList(text), items) << "text: " << text;
}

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
        EXPECT_EQ(SplitColonList(WriteColonList(items)), items) << "written: " << WriteColonList(items);
}

TEST(ColonListWriter, RejectsAnItemWithCharacterZero)
{
    EXPECT_THROW(WriteColonList({"ok", std::string("a\0b", 3)}), std::invalid_argument);
}

}  // namespace
}  // namespace viewer
