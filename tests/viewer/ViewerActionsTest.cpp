/*
 * Applies viewer actions to a SlideShow and checks the state they leave behind. A name goes
 * through contract::ActionNamed to an Action, RunViewerAction applies that to a show, and the
 * tests then read the show's getters or the text that WriteSettingsText makes of its settings.
 * Each table case builds a fresh show over the same three images, so nothing carries over from one
 * case to the next.
 */
#include "ViewerActions.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "ColonList.h"
#include "SettingsText.h"
#include "ViewerContract.h"

namespace viewer {
namespace {

const std::vector<std::string> kImages = {"a", "b", "c"};

using contract::Action;

// Runs the action of that name, as a remote's request names it.
void RunNamed(SlideShow& show, std::string_view name)
{
    const std::optional<Action> action = contract::ActionNamed(name);
    // On an unknown name ASSERT_TRUE leaves only this helper: the dereference below is skipped,
    // but the calling test goes on and checks an unchanged show.
    ASSERT_TRUE(action) << name;
    RunViewerAction(show, *action);
}

// Every action of the contract, in its order, and what it does to a show.
TEST(ViewerActions, EachActionChangesTheShowAsAViewerWould)
{
    struct Case {
        std::string_view action;
        std::function<bool(const SlideShow&)> changed;
    };
    // Each check looks at a new show after a single action. Such a show stands at index 0 of three
    // images, so NextImage gives 1 and PreviousImage wraps round to 2; likewise RotateCCW goes
    // from 0 quarter turns to 3, not to -1.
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
    // The loop uses one index for both lists, so their lengths must agree before it starts. An
    // action added to the contract without a case here stops the test at this line.
    ASSERT_EQ(std::size(cases), contract::kActions.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(cases[i].action, contract::NameOf(contract::kActions[i]));
        SlideShow show(kImages, 1);
        RunNamed(show, cases[i].action);
        EXPECT_TRUE(cases[i].changed(show)) << cases[i].action;
    }
}

TEST(ViewerActions, StopAndNormalViewUndoStartAndFullScreen)
{
    SlideShow show(kImages, 1);
    // One show takes all six actions in turn, so the last three start from a running, full-screen
    // show with one quarter turn and have something to undo.
    for (Action action : {Action::StartShow, Action::FullScreenView, Action::RotateCW, Action::StopShow,
                          Action::NormalView, Action::RotateZero})
        RunViewerAction(show, action);
    EXPECT_FALSE(show.Running());
    EXPECT_FALSE(show.FullScreen());
    EXPECT_EQ(show.QuarterTurns(), 0);
}

TEST(ViewerContract, ActionNamesAreExactAndDistinct)
{
    // The round trip also proves the names distinct: if two actions shared one, at least one of
    // them would come back as the other.
    for (Action action : contract::kActions)
        EXPECT_EQ(contract::ActionNamed(contract::NameOf(action)), action) << contract::NameOf(action);
    // Lookup ignores neither case nor a trailing blank, and the beginning of a name, such as
    // "Rotate" for RotateCW, is not enough.
    for (const char* name : {"", "nextimage", "NextImage ", "Rotate"})
        EXPECT_FALSE(contract::ActionNamed(name)) << name;
}

TEST(SettingsText, SixFieldsWithExactlyOneOrder)
{
    // The first field is automatic change, the next four are the orders Turn, Random, Shuffle and
    // Reverse, and the last is full screen. Choosing an order must clear the other three.
    const std::pair<std::string_view, std::string> cases[] = {
        {"TurnChangeSet2", "True:True:False:False:False:False"},
        {"RandomChangeSet2", "True:False:True:False:False:False"},
        {"ShuffleChangeSet2", "True:False:False:True:False:False"},
        {"ReverseChangeSet2", "True:False:False:False:True:False"},
    };
    for (const auto& [action, text] : cases) {
        SlideShow show(kImages, 1);
        RunNamed(show, action);
        EXPECT_EQ(WriteSettingsText(show.Settings()), text) << action;
    }

    // No order is chosen here, yet the second field is True: a new show starts in Turn order. The
    // two actions flip just the first and the last field.
    SlideShow show(kImages, 1);
    RunViewerAction(show, Action::Auto2);
    RunViewerAction(show, Action::FullScreenView);
    const std::string text = WriteSettingsText(show.Settings());
    EXPECT_EQ(text, "False:True:False:False:False:True");
    EXPECT_EQ(remote::SplitColonList(text).size(), 6u);
}

}  // namespace
}  // namespace viewer
