/*
 * Runs named actions on three-image shows and reads the effect back through the show's getters or
 * through the text that WriteSettingsText makes of its settings. RunViewerAction changes the show
 * it is given and throws std::invalid_argument for a name it does not know. The shows are local to
 * each test, so no state passes from one test to another.
 */
#include "ViewerActions.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "ColonList.h"
#include "SettingsText.h"
#include "ViewerNames.h"

namespace viewer {
namespace {

const std::vector<std::string> kImages = {"a", "b", "c"};

TEST(ViewerActions, EachActionChangesTheShowAsAViewerWould)
{
    struct Case {
        std::string_view action;
        std::function<bool(const SlideShow&)> changed;
    };
    // Rows follow the order of kActionNames, as the loop compares the two index by index.
    // PreviousImage expects index 2 because stepping back from the first of three images wraps to
    // the last; RotateCCW expects 3 because one turn back equals three clockwise.
    const Case cases[] = {
        {"Auto2", [](const SlideShow& s) { return !s.AutoChange(); }},
        {"TurnChangeSet2", [](const SlideShow& s) { return s.Order() == ShowOrder::Turn; }},
        {"RandomChangeSet2", [](const SlideShow& s) { return s.Order() == ShowOrder::Random; }},
        {"ShuffleChangeSet2", [](const SlideShow& s) { return s.Order() == ShowOrder::Shuffle; }},
        {"ReverseChangeSet2", [](const SlideShow& s) { return s.Order() == ShowOrder::Reverse; }},
        {"MarkImage", [](const SlideShow& s) { return s.CustomShowList() == std::vector<std::string>{"a"}; }},
        {"NextImage", [](const SlideShow& s) { return s.CurrentIndex() == 1; }},
        {"PreviousImage", [](const SlideShow& s) { return s.CurrentIndex() == 2; }},
        {"StartShow", [](const SlideShow& s) { return s.Running(); }},
        {"StopShow", [](const SlideShow& s) { return !s.Running(); }},
        {"RotateZero", [](const SlideShow& s) { return s.QuarterTurns() == 0; }},
        {"RotateCCW", [](const SlideShow& s) { return s.QuarterTurns() == 3; }},
        {"RotateCW", [](const SlideShow& s) { return s.QuarterTurns() == 1; }},
        {"FullScreenView", [](const SlideShow& s) { return s.FullScreen(); }},
        {"NormalView", [](const SlideShow& s) { return !s.FullScreen(); }},
    };
    // Ends the test on a length mismatch; a longer table would otherwise index past the end of
    // kActionNames.
    ASSERT_EQ(std::size(cases), kActionNames.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].action, kActionNames[i]);
        // A new show per action keeps one action's effect out of the next check.
        SlideShow show(kImages, 1);
        RunViewerAction(show, cases[i].action);
        EXPECT_TRUE(cases[i].changed(show)) << cases[i].action;
    }
}

TEST(ViewerActions, StopAndNormalViewUndoStartAndFullScreen)
{
    // Running, full screen and a quarter turn are set first, so that the three undoing actions
    // have something to take back.
    SlideShow show(kImages, 1);
    RunViewerAction(show, "StartShow");
    RunViewerAction(show, "FullScreenView");
    RunViewerAction(show, "RotateCW");
    RunViewerAction(show, "StopShow");
    RunViewerAction(show, "NormalView");
    RunViewerAction(show, "RotateZero");
    EXPECT_FALSE(show.Running());
    EXPECT_FALSE(show.FullScreen());
    EXPECT_EQ(show.QuarterTurns(), 0);
}

TEST(ViewerActions, UnknownOrMisspelledNamesAreRejected)
{
    SlideShow show(kImages, 1);
    // Names must match whole and in case: an empty name, lower case, a trailing blank and a mere
    // prefix all throw.
    for (const char* name : {"", "nextimage", "NextImage ", "Rotate"})
        EXPECT_THROW(RunViewerAction(show, name), std::invalid_argument) << name;
}

TEST(SettingsText, SixFieldsWithExactlyOneOrder)
{
    // The first field is automatic change, the next four are Turn, Random, Shuffle and Reverse
    // with a single True among them, and the last is full screen.
    const std::pair<std::string_view, std::string> cases[] = {
        {"TurnChangeSet2", "True:True:False:False:False:False"},
        {"RandomChangeSet2", "True:False:True:False:False:False"},
        {"ShuffleChangeSet2", "True:False:False:True:False:False"},
        {"ReverseChangeSet2", "True:False:False:False:True:False"},
    };
    for (const auto& [action, text] : cases) {
        SlideShow show(kImages, 1);
        RunViewerAction(show, action);
        EXPECT_EQ(WriteSettingsText(show.Settings()), text) << action;
    }

    // No order is chosen here, so the second field shows that a new show starts with Turn.
    SlideShow show(kImages, 1);
    RunViewerAction(show, "Auto2");
    RunViewerAction(show, "FullScreenView");
    const std::string text = WriteSettingsText(show.Settings());
    EXPECT_EQ(text, "False:True:False:False:False:True");
    EXPECT_EQ(remote::SplitColonList(text).size(), 6u);
}

}  // namespace
}  // namespace viewer
