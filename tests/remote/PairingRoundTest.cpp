// The pairing round on its own: each row a round of events and the
// decisions it gives, without sockets, Qt or the framework.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "remote/PairingRound.h"
#include "remote/ViewerMessages.h"

namespace tavlore::test {
namespace {

using remote::PairingDecision;
using remote::PairingDecisions;
using Reason = tether::TPairingFailure::TReason;

tether::TTetheringManagerInfo Viewer(const std::string& id)
{
    tether::TTetheringManagerInfo viewer;
    viewer.ManagerIdentifier = id;
    viewer.ManagerName = id + "-name";
    return viewer;
}

// A decision as a line: "pair a with CODE", "ask b: why", "tell: text",
// "store a CODE", "forget a".
std::string Line(const PairingDecision& d)
{
    const std::string& id = d.Viewer.ManagerIdentifier;
    switch (d.What) {
        case PairingDecision::Kind::Pair:
            return "pair " + id + " with " + d.Code;
        case PairingDecision::Kind::AskForCode:
            return "ask " + id + (d.Text.empty() ? "" : ": " + d.Text);
        case PairingDecision::Kind::Tell:
            return "tell: " + d.Text;
        case PairingDecision::Kind::Store:
            return "store " + id + " " + d.Code;
        case PairingDecision::Kind::Forget:
            return "forget " + id;
    }
    return "?";
}

struct Round {
    const char* Name;
    std::map<std::string, std::string> Known;  // the codes known before the round, by viewer
    // Events: "search a b c" (the viewers that answered, to try first
    // first), "code CODE", "cancel", "paired a", "refused a",
    // "unreachable a", "locked-out a", "end".
    std::vector<std::string> Events;
    std::vector<std::string> Decisions;  // every decision of the round, in order
};

const Round kRounds[] = {
    {"a known code pairs at once and is stored once paired",
     {{"a", "KNOWNCODEA"}},
     {"search a", "paired a"},
     {"pair a with KNOWNCODEA", "store a KNOWNCODEA"}},
    {"without a code the person is asked; the code entered pairs",
     {},
     {"search a", "code ENTEREDONE", "paired a"},
     {"ask a", "pair a with ENTEREDONE", "store a ENTEREDONE"}},
    {"cancelling ends the round: a late word of the framework changes nothing",
     {},
     {"search a", "cancel", "paired a", "refused a"},
     {"ask a"}},
    {"a refused code is forgotten and asked for again at once, saying why",
     {},
     {"search a", "code WRONGCODE1", "refused a", "code RIGHTCODE1", "paired a"},
     {"ask a", "pair a with WRONGCODE1", "forget a", std::string("ask a: ") + remote::kCodeRefused,
      "pair a with RIGHTCODE1", "store a RIGHTCODE1"}},
    {"after a refusal one more viewer with a known code is tried, and no more",
     {{"a", "OLDCODEAAAA"}, {"b", "CODEBBBBBB"}},
     {"search a b c", "refused a", "refused b"},
     {"pair a with OLDCODEAAAA", "forget a", "pair b with CODEBBBBBB", "forget b",
      std::string("ask a: ") + remote::kCodeRefused}},
    {"the code entered is tried on one more viewer that answered",
     {},
     {"search a b c", "code ENTEREDTWO", "refused a", "paired b"},
     {"ask a", "pair a with ENTEREDTWO", "forget a", "pair b with ENTEREDTWO", "store b ENTEREDTWO"}},
    {"after a refusal the person is asked for the first viewer whose code is not known",
     {{"a", "CODEAAAAAA"}},
     {"search a b", "refused a"},
     {"pair a with CODEAAAAAA", "forget a", std::string("ask a: ") + remote::kCodeRefused}},
    {"no viewer found is told", {}, {"search"}, {std::string("tell: ") + remote::kNoViewerFound}},
    {"a viewer that cannot be reached is told by name and the round ends",
     {{"a", "CODEAAAAAA"}},
     {"search a", "unreachable a", "paired a"},
     {"pair a with CODEAAAAAA", "tell: The viewer \"a-name\" could not be reached for pairing."}},
    {"a viewer that takes no code from here says for how long",
     {{"a", "CODEAAAAAA"}},
     {"search a", "locked-out a"},
     {"pair a with CODEAAAAAA",
      "tell: The viewer \"a-name\" takes no pairing code from this computer for now: too many wrong codes came from "
      "it. Try again in 42 seconds."}},
    {"words about another viewer, or after Connect, change nothing",
     {{"a", "CODEAAAAAA"}},
     {"search a", "paired b", "refused b", "end", "paired a"},
     {"pair a with CODEAAAAAA"}},
};

TEST(PairingRound, Rounds)
{
    for (const Round& round : kRounds) {
        SCOPED_TRACE(round.Name);
        remote::PairingRound pairing([&](const std::string& viewer) -> std::optional<std::string> {
            const auto known = round.Known.find(viewer);
            return known == round.Known.end() ? std::nullopt : std::optional<std::string>(known->second);
        });
        std::vector<std::string> decisions;
        for (const std::string& event : round.Events) {
            std::istringstream words(event);
            std::string verb, id;
            words >> verb;
            PairingDecisions out;
            if (verb == "search") {
                std::vector<tether::TTetheringManagerInfo> viewers;
                while (words >> id)
                    viewers.push_back(Viewer(id));
                out = pairing.SearchEnded(viewers);
            } else if (verb == "code") {
                words >> id;
                out = pairing.CodeEntered(id);
            } else if (verb == "cancel") {
                out = pairing.CodeEntered(std::nullopt);
            } else if (verb == "end") {
                pairing.End();
            } else {
                words >> id;
                if (verb == "paired")
                    out = pairing.Paired(id);
                else if (verb == "refused")
                    out = pairing.Refused(id);
                else if (verb == "unreachable")
                    out = pairing.Failed(id, {Reason::Unreachable});
                else if (verb == "locked-out")
                    out = pairing.Failed(id, {Reason::WrongCodesFromHere, std::chrono::seconds(42)});
                else
                    FAIL() << "unknown event: " << event;
            }
            for (const PairingDecision& decision : out)
                decisions.push_back(Line(decision));
        }
        EXPECT_EQ(decisions, round.Decisions);
    }
}

}  // namespace
}  // namespace tavlore::test
