#include "remote/ColonList.h"

#include <gtest/gtest.h>

namespace remote {
namespace {

using Items = std::vector<std::string>;

TEST(ColonList, SplitsByEveryReadingRule)
{
    const std::pair<std::string, Items> cases[] = {
        // Nothing to read.
        {"", {}},
        {"   ", {}},
        {" \t\r\n\x1f ", {}},
        // k colons give k + 1 items; leading, double and trailing colons.
        {"a", {"a"}},
        {"a:b:c", {"a", "b", "c"}},
        {":", {"", ""}},
        {"::", {"", "", ""}},
        {":a", {"", "a"}},
        {"a::b", {"a", "", "b"}},
        {"a: :b", {"a", "", "b"}},
        {"a:", {"a", ""}},
        {"a: ", {"a"}},
        {"a:\t\n", {"a"}},
        {"a :", {"a", ""}},
        // Blanks separate like ':', and never add an item next to one.
        {"a b", {"a", "b"}},
        {"  a  ", {"a"}},
        {"a : b", {"a", "b"}},
        {"a\tb\nc\x01"
         "d",
         {"a", "b", "c", "d"}},
        {"name with blank.jpg", {"name", "with", "blank.jpg"}},
        // Quoted items keep ':', blanks and doubled quotes.
        {"\"a b:c\"", {"a b:c"}},
        {"\"name with blank.jpg\":\"c:\\\\x.png\"", {"name with blank.jpg", "c:\\\\x.png"}},
        {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
        {"\"\"", {""}},
        {"\"\":\"\"", {"", ""}},
        {"\"\"\"\"", {"\""}},
        {"a:\"\":b", {"a", "", "b"}},
        {"\"open end", {"open end"}},
        {"\"open \"\"end", {"open \"end"}},
        {"\"open: end ", {"open: end "}},
        {"\"ab\"cd", {"ab", "cd"}},
        {"\"ab\" cd", {"ab", "cd"}},
        {"\"ab\":", {"ab", ""}},
        {"in\"side", {"in\"side"}},
        {"x\"y z\"", {"x\"y", "z\""}},
        // Line breaks are blanks: outside quotes they separate, inside they
        // belong to the item.
        {"\"two\r\nlines\":c", {"two\r\nlines", "c"}},
        {"\"line\nfeed\" \"carriage\rreturn\"", {"line\nfeed", "carriage\rreturn"}},
        {"\"\n\":\"\r\"", {"\n", "\r"}},
        {"a\r\nb", {"a", "b"}},
        // Bytes above 127 are ordinary; a character 0 ends the text.
        {"caf\xc3\xa9:na\xc3\xafve", {"caf\xc3\xa9", "na\xc3\xafve"}},
        {std::string("a\0b", 3), {"a"}},
        {std::string("a:\0:b", 5), {"a", ""}},
        {std::string("\0a", 2), {}},
    };
    for (const auto& [text, items] : cases)
        EXPECT_EQ(SplitColonList(text).ToStrings(), items) << "text: " << text;
}

TEST(ColonList, LongTextsKeepEveryItem)
{
    std::string text;
    Items expected;
    for (int i = 0; i < 10000; ++i) {
        expected.push_back(i % 3 == 0 ? "item " + std::to_string(i) : std::to_string(i));
        text += (i ? ":" : "") + (i % 3 == 0 ? "\"item " + std::to_string(i) + "\"" : std::to_string(i));
    }
    EXPECT_EQ(SplitColonList(text).ToStrings(), expected);
}

// A viewer may send a list of any size: only its first items are kept,
// within both bounds, and the rest are counted.
TEST(ColonList, BoundedSplitKeepsTheFirstItemsAndCountsTheRest)
{
    struct Case {
        std::string Text;
        std::size_t MostItems, MostChars;
        Items Kept;
        std::size_t LeftOut;
    };
    const Case cases[] = {
        {"a:b:c", 5, 100, {"a", "b", "c"}, 0}, {"a:b:c", 2, 100, {"a", "b"}, 1},
        {"a:b:c:", 1, 100, {"a"}, 3},         // the empty last item counts
        {"ab:cd:ef", 5, 4, {"ab", "cd"}, 1},  // characters of the items, not the text
        {"ab:\"c:d:e\":f", 5, 5, {"ab"}, 2},  // a quoted item is kept whole or not at all
        {"abcdef:g:h", 5, 4, {}, 3},          // after the first item left out, none is kept
        {std::string(3, ':'), 0, 100, {}, 4},
    };
    for (const Case& c : cases) {
        const ColonListItems items = SplitColonList(c.Text, c.MostItems, c.MostChars);
        EXPECT_EQ(items.ToStrings(), c.Kept) << "text: " << c.Text;
        EXPECT_EQ(items.LeftOut(), c.LeftOut) << "text: " << c.Text;
    }
    EXPECT_EQ(LeftOutLine(1), "(1 more item not shown)");
    EXPECT_EQ(LeftOutLine(4194303), "(4194303 more items not shown)");

    // Four million empty items: a thousand kept, the rest counted.
    const ColonListItems flood = SplitColonList(std::string(4 << 20, ':'), 1000, 65536);
    EXPECT_EQ(flood.size(), 1000u);
    EXPECT_EQ(flood.LeftOut(), (4u << 20) + 1 - 1000);
}

}  // namespace
}  // namespace remote
