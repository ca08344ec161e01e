// The ordering rules of the remote (docs/architecture.md, "While the viewer
// is slow"), each a row: a script of what the person and the viewer do, and
// what reaches the viewer and the person, in order. The window is a fake and
// the test answers each request by hand.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "FakeRemote.h"
#include "Synchronize.h"
#include "ViewerContract.h"
#include "remote/ViewerMessages.h"

namespace tavlore::test {
namespace {

using remote::Command;
using remote::Setting;

const std::string kViewerManager = "{0000000A-0000-4000-8000-000000000001}";

tether::TTetheringProfileInfo ViewerProfile()
{
    tether::TTetheringProfileInfo profile;
    profile.ManagerIdentifier = kViewerManager;
    profile.ProfileIdentifier = "{0000000B-0000-4000-8000-000000000001}";
    profile.ProfileText = contract::kProfileText;
    return profile;
}

tether::TTetheringManagerInfo ViewerManager()
{
    tether::TTetheringManagerInfo manager;
    manager.ManagerIdentifier = kViewerManager;
    manager.ManagerName = "living-room";
    manager.ManagerText = contract::kManagerText;
    return manager;
}

const std::map<std::string, Command> kCommands = {
    {"Mark", Command::MarkImage},     {"Next", Command::NextImage},    {"Start", Command::StartSlideShow},
    {"Stop", Command::StopSlideShow}, {"RotateCW", Command::RotateCW}, {"Toggle", Command::ToggleFullScreen},
};
const std::map<std::string, Setting> kOptions = {
    {"Auto", Setting::AutoChange}, {"Turn", Setting::Turn},       {"Random", Setting::Random},
    {"Shuffle", Setting::Shuffle}, {"Reverse", Setting::Reverse},
};

const std::string kSent = "message: Image added to Custom Show List";

class RemoteOrderingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.clear();
        view = std::make_unique<FakeView>(log);
        auto owned = std::make_unique<HandAnsweredRequests>(log);
        requests = owned.get();
        remote = std::make_unique<remote::Remote>(*view, std::move(owned));
        remote->KnownCodes = std::make_unique<remote::ViewerCodes>("", "");
        remote->TetheringManager1->RemoteProfiles().Modify([](auto& list) { list.push_back(ViewerProfile()); });
        remote->TetheringManager1->RemoteManagers().Modify([](auto& list) { list.push_back(ViewerManager()); });
    }

    // One step of a script:
    //   click <command>       a click on a command control
    //   option <field>        a click on the check box or a radio button
    //   update <text>         the viewer's image list changes
    //   answer [<text>]       the oldest waiting request is answered (a fetch with <text>)
    //   fail <message>        the oldest waiting request fails
    //   connect               a click on Connect
    //   search-ends [viewer]  the end of a search, which found the viewer or none
    //   tick                  the status timer
    //   time-passes           the remote's own timers run
    //   turn                  the main thread's next turn
    //   close                 the window closes
    //   label <text>          the label reads <text>
    void Run(const std::string& step)
    {
        std::istringstream words(step);
        std::string verb, rest;
        words >> verb;
        std::getline(words >> std::ws, rest);
        if (verb == "click")
            remote->Click(kCommands.at(rest));
        else if (verb == "option")
            view->ClickOption(kOptions.at(rest), *remote);
        else if (verb == "update")
            Update(rest);
        else if (verb == "answer")
            requests->Answer(rest);
        else if (verb == "fail")
            requests->Fail(rest);
        else if (verb == "connect")
            remote->ConnectButtonClick();
        else if (verb == "search-ends")
            SearchEnds(rest == "viewer");
        else if (verb == "tick")
            remote->CheckConnectionTimerTimer();
        else if (verb == "time-passes")
            view->TimePasses();
        else if (verb == "turn")
            TThread::CheckSynchronize();
        else if (verb == "close")
            remote->RemoteWork.Clear();
        else if (verb == "label")
            view->Status = rest;
        else
            FAIL() << "unknown step: " << step;
    }

    void Update(const std::string& text)
    {
        tether::TRemoteResource resource;
        resource.Name = contract::kImageListResource;
        resource.ProfileIdentifier = ViewerProfile().ProfileIdentifier;
        resource.Value = tether::TResourceValue::FromString(text);
        remote->TetheringAppProfile1ResourceUpdated(nullptr, &resource);
    }

    void SearchEnds(bool foundViewer)
    {
        tether::TTetheringManagerInfoList found;
        if (foundViewer)
            found.Modify([](auto& list) { list.push_back(ViewerManager()); });
        remote->TetheringManager1EndManagersDiscovery(nullptr, found);
    }

    // "{manager}" stands for the window's own manager identifier.
    std::string Expand(std::string line) const
    {
        const std::string marker = "{manager}";
        if (const auto at = line.find(marker); at != std::string::npos)
            line.replace(at, marker.size(), remote->TetheringManager1->Identifier());
        return line;
    }

    Log log;
    std::unique_ptr<FakeView> view;
    HandAnsweredRequests* requests = nullptr;
    std::unique_ptr<remote::Remote> remote;
};

struct Rule {
    const char* Name;
    std::vector<std::string> Steps;
    Log Expected;  // what went to the viewer and what the person saw, in order
    // The window at the end: the six settings as 0 and 1, then the panel,
    // the slide-show pair, the rotate buttons ("P", "S" Showing or "s",
    // "R"; lower case when off) and Memo1's lines; "" leaves it unchecked.
    std::string Window = "";
    // The label at the end, with the viewer it names; "" leaves it unchecked.
    std::string Label = "";
};

std::string WindowOf(const FakeView& view)
{
    std::string window;
    for (bool setting : view.Settings)
        window += setting ? '1' : '0';
    window += ' ';
    window += view.Panel ? 'P' : 'p';
    window += view.Stop ? 'S' : 's';
    window += view.Rotate ? 'R' : 'r';
    for (const std::string& line : view.Lines)
        window += ' ' + line;
    return window;
}

const Rule kRules[] = {
    {"clicks run one at a time in the order they came",
     {"click Next", "click Mark", "answer", "answer"},
     {"send NextImage", "send MarkImage", kSent},
     "100000 PSR"},
    {"the command group is off from a step's start to its reply", {"click Next"}, {"send NextImage"}, "100000 pSr"},
    {"a click whose control a job before it switched off does nothing",
     {"click Start", "answer", "click Mark", "click Stop", "click RotateCW", "answer", "answer"},
     {"send StartShow", "send MarkImage", kSent, "send StopShow"},
     "100000 Psr"},
    {"Connect waits for the clicks before it",
     {"click Next", "click Mark", "connect", "answer", "answer"},
     {"send NextImage", "send MarkImage", kSent, "error: Manager {manager} is disabled"}},
    {"an update shows its lines and fetches the settings at once when nothing waits",
     {"update a:b", "answer False:False:True:False:False:True"},
     {"fetch SendMySettings"},
     "001001 PSR a b"},
    {"updates that wait are conflated to the newest, in the first one's place",
     {"click Mark", "update u1", "click Toggle", "update u2", "answer", "answer True:False:False:False:False:True",
      "answer"},
     {"send MarkImage", kSent, "fetch SendMySettings", "send NormalView"},
     "100000 PSR u2"},
    {"a check box clicked behind an update keeps its state and the viewer hears of it",
     {"click Mark", "update u1", "option Auto", "answer", "answer True:False:False:False:False:False", "answer"},
     {"send MarkImage", kSent, "fetch SendMySettings", "send Auto2"},
     "000000 PSR u1"},
    {"a radio button clicked behind an update keeps its state and the viewer hears of it",
     {"click Mark", "update u1", "option Random", "answer", "answer True:True:False:False:False:False", "answer"},
     {"send MarkImage", kSent, "fetch SendMySettings", "send RandomChangeSet2"},
     "101000 PSR u1"},
    {"a command's error is shown once its group is on again",
     {"click RotateCW", "fail the viewer refused"},
     {"send RotateCW", "error: the viewer refused"},
     "100000 PsR"},
    {"an update holds the clicks behind it for a second at most; the settings' late reply changes nothing",
     {"update a", "click Mark", "time-passes", "answer True:True:False:False:False:False", "answer"},
     {"fetch SendMySettings",
      "debug: status update dropped: The viewer \"living-room\" did not answer within 1 second.", "send MarkImage",
      kSent},
     "100000 PSR a"},
    {"an update's error is only logged",
     {"update a", "fail the viewer refused"},
     {"fetch SendMySettings", "debug: status update dropped: the viewer refused"}},
    {"a search's end waits its turn and talks to the person only after the event returned",
     {"click Mark", "search-ends", "turn", "answer", "turn"},
     {"send MarkImage", kSent, "search ended", std::string("error: ") + remote::kNoViewerFound}},
    {"the pairing dialog waits its turn like a click",
     {"click Mark", "search-ends viewer", "answer", "turn"},
     {"send MarkImage", kSent, "search ended", "ask living-room"}},
    {"the timer refreshes the label at once, also while a job waits",
     {"click Mark", "label Disconnected", "tick"},
     {"send MarkImage"},
     "",
     "Connected living-room"},
    {"closing the window ends the waiting job and its group is on again; a late reply resumes nothing",
     {"click Next", "click Mark", "close", "answer"},
     {"send NextImage"},
     "100000 PSR"},
};

// A viewer's list past the bounds: Memo1 shows its first items and a line
// saying how many were left out, and a flood of empty items costs no more.
TEST_F(RemoteOrderingTest, AListPastTheBoundsShowsItsFirstItemsAndHowManyWereLeftOut)
{
    std::string text;
    for (int i = 0; i < 1500; ++i)
        text += (i ? ":" : "") + std::to_string(i);
    Update(text);
    ASSERT_EQ(view->Lines.size(), 1001u);
    EXPECT_EQ(view->Lines[999], "999");
    EXPECT_EQ(view->Lines.back(), "(500 more items not shown)");

    Run("answer");  // the settings: the next update's turn
    Update(std::string(4 << 20, ':'));
    ASSERT_EQ(view->Lines.size(), 1001u);
    EXPECT_EQ(view->Lines.back(), "(4193305 more items not shown)");
}

TEST_F(RemoteOrderingTest, Rules)
{
    for (const Rule& rule : kRules) {
        SCOPED_TRACE(rule.Name);
        remote.reset();
        SetUp();
        for (const std::string& step : rule.Steps)
            ASSERT_NO_FATAL_FAILURE(Run(step)) << step;
        Log expected;
        for (const std::string& line : rule.Expected)
            expected.push_back(Expand(line));
        EXPECT_EQ(log, expected);
        if (!std::string(rule.Window).empty()) {
            EXPECT_EQ(WindowOf(*view), rule.Window);
        }
        if (!std::string(rule.Label).empty()) {
            EXPECT_EQ(view->Status + " " + view->LinkedViewer, rule.Label);
        }
    }
}

}  // namespace
}  // namespace tavlore::test
