/*
 * Checks how one typed line becomes a ViewerCommand and which message a faulty line gets.
 * ParseViewerCommand either returns a command, compared here with one built by the Command helper,
 * or throws std::invalid_argument, whose text is searched for the expected fault. The help text is
 * checked separately for the word of each command.
 */
#include "ViewerCommand.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace viewer {
namespace {

using Kind = ViewerCommand::Kind;

// The defaults let a case give just the values its line sets; "stall 0" therefore equals a plain
// Command(Kind::Stall), as ms is 0 by default.
ViewerCommand Command(Kind kind, std::string text = "", std::string name = "", bool on = false, int ms = 0)
{
    // The braces fill the members by position. The text and the name are both strings, so swapping
    // those two members in ViewerCommand would still compile and mix them up here.
    return ViewerCommand{kind, std::move(text), std::move(name), on, ms};
}

TEST(ViewerCommand, ParsesEveryCommand)
{
    // After set-image-list a single blank is the separator and the rest is kept as typed: three
    // blanks before "two" leave two in the text, and the trailing one stays. A final carriage
    // return is dropped. Elsewhere extra blanks between words do not matter. Resource and action
    // names match in any case and come back in the contract's spelling, and image-list and
    // settings are short forms of the two resource names.
    const std::pair<std::string, ViewerCommand> cases[] = {
        {"", Command(Kind::Nothing)},
        {"   \t", Command(Kind::Nothing)},
        {"set-image-list a:\"b c\":d", Command(Kind::SetImageList, "a:\"b c\":d")},
        {"set-image-list   two leading blanks ", Command(Kind::SetImageList, "  two leading blanks ")},
        {"set-image-list", Command(Kind::SetImageList, "")},
        {"set-image-list ", Command(Kind::SetImageList, "")},
        {"set-settings True:False\r", Command(Kind::SetSettings, "True:False")},
        {"publish CurrentPrevNextImageListOkToSent off",
         Command(Kind::Publish, "", "CurrentPrevNextImageListOkToSent", false)},
        {"publish sendmysettings on", Command(Kind::Publish, "", "SendMySettings", true)},
        {"publish image-list on", Command(Kind::Publish, "", "CurrentPrevNextImageListOkToSent", true)},
        {"publish settings off", Command(Kind::Publish, "", "SendMySettings", false)},
        {"publish nextimage off", Command(Kind::Publish, "", "NextImage", false)},
        {"answer StopShow not-run", Command(Kind::Answer, "", "StopShow", false)},
        {"answer markimage run", Command(Kind::Answer, "", "MarkImage", true)},
        {"stall 1500", Command(Kind::Stall, "", "", false, 1500)},
        {"stall 0", Command(Kind::Stall)},
        {"connections refuse", Command(Kind::Connections, "", "", false)},
        {" connections  accept ", Command(Kind::Connections, "", "", true)},
        {"status", Command(Kind::Status)},
        {"shutdown", Command(Kind::Shutdown)},
        {"vanish\r", Command(Kind::Vanish)},
        {"help", Command(Kind::Help)},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(ParseViewerCommand(line), expected) << "line: " << line;
}

TEST(ViewerCommand, RejectsFaultyLinesWithAMessageThatNamesTheFault)
{
    // Each second string is a part of the message, not all of it. The stall cases sit just outside
    // the range: -1 below 0 and 60001 above 60000. Command words, unlike the names after them,
    // must match in case, so "Shutdown" is unknown.
    const std::pair<std::string, std::string> cases[] = {
        {"jump", "unknown command 'jump'"},
        {"Shutdown", "unknown command 'Shutdown'"},
        {"publish nothing on", "unknown resource or action 'nothing'"},
        {"answer Jump run", "unknown action 'Jump'"},
        {"answer NextImage maybe", "expected 'run' or 'not-run', got 'maybe'"},
        {"stall", "usage: stall <milliseconds>"},
        {"stall -1", "expected whole milliseconds from 0 to 60000, got '-1'"},
        {"stall 60001", "got '60001'"},
        {"stall 5s", "got '5s'"},
        {"publish settings maybe", "expected 'on' or 'off', got 'maybe'"},
        {"publish settings", "usage: publish <resource or action> on|off"},
        {"connections", "usage: connections accept|refuse"},
        {"connections open", "expected 'accept' or 'refuse', got 'open'"},
        {"shutdown now", "usage: shutdown"},
    };
    for (const auto& [line, fault] : cases) {
        try {
            ParseViewerCommand(line);
            // Reached only when the parser accepts the line. An exception of another type is not
            // caught below, so it ends the whole test as a failure.
            ADD_FAILURE() << "accepted: " << line;
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(fault), std::string::npos)
                << "line: " << line << ", message: " << error.what();
        }
    }
}

TEST(ViewerCommand, HelpListsEveryCommand)
{
    const std::string help = SampleViewerCommandHelp();
    // These are the ten command words that the parsing cases above accept; a new command needs its
    // word added here as well.
    for (const char* word : {"set-image-list", "set-settings", "publish", "answer", "stall", "connections", "status",
                             "shutdown", "vanish", "help"})
        EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace viewer
