/*
 * Compares each escaped text whole with the expected one, so a character escaped without need
 * fails just as one left unescaped does.
 */
#include <gtest/gtest.h>

#include "EscapedText.h"

namespace {

TEST(EscapedText, ControlCharactersAndBackslashesAreEscapedOthersKept)
{
    // The zero is appended as a char because a literal converted to a string would end there.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"paired {0A0B-x}", "paired {0A0B-x}"},
        {"id\nlistening fake", "id\\nlistening fake"},
        {"a\rb\tc", "a\\rb\\tc"},
        {std::string("esc\x1b[2J") + '\0' + "\x7f", "esc\\x1B[2J\\x00\\x7F"},
        {"back\\slash", "back\\\\slash"},
        {"Bild \xC3\xA4.jpg", "Bild \xC3\xA4.jpg"},  // UTF-8 stays as it is
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(viewer::EscapeControlCharacters(text), escaped) << escaped;
}

}  // namespace
