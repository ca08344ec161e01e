#pragma once

// Pairing with a viewer as a state machine, without Qt and without calls to
// the framework: events in (a search ended; the viewer paired, refused the
// code or could not pair; the person entered a code or cancelled), decisions
// out (pair this viewer with this code, ask the person for a code, tell
// them, store a code, forget one). The remote carries the decisions out.
//
// A search that ends starts a round over the viewers that answered, in the
// order given (those whose code is known first). The current viewer is given
// its known code, else the code the person entered in this round, else the
// person is asked. A refusal forgets that viewer's code and tries one more
// viewer that answered, when there is a code to try on it (each proof sent to
// a stranger is a guess it can check); then the person is asked at once, for
// the first viewer whose code is not known. Connect ends the round.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tether/TetheringTypes.h"

namespace remote {

struct PairingDecision {
    enum class Kind {
        Pair,        // give the manager `Code` and pair with `Viewer`
        AskForCode,  // ask the person for the code of `Viewer`; `Text` says why again (empty the first time)
        Tell,        // show the person `Text`
        Store,       // `Viewer` paired with `Code`: keep it
        Forget,      // `Viewer` refused its code: it is not known any more
    };
    Kind What = Kind::Tell;
    tether::TTetheringManagerInfo Viewer;
    std::string Code;
    std::string Text;
};
using PairingDecisions = std::vector<PairingDecision>;

class PairingRound {
public:
    // The code the remote knows for a viewer (by manager identifier), if any.
    using KnownCode = std::function<std::optional<std::string>(const std::string& viewer)>;
    explicit PairingRound(KnownCode knownCode);

    // The viewers that answered a search, those to try first first.
    PairingDecisions SearchEnded(std::vector<tether::TTetheringManagerInfo> viewers);
    // The person's answer to AskForCode: a code, or none when cancelled.
    PairingDecisions CodeEntered(const std::optional<std::string>& code);
    // The framework's word on a pairing, by the viewer's manager identifier.
    PairingDecisions Paired(const std::string& viewer);
    PairingDecisions Refused(const std::string& viewer);
    PairingDecisions Failed(const std::string& viewer, const tether::TPairingFailure& failure);
    // Connect was pressed: the round of an earlier search ends.
    void End();

    bool Active() const { return current_ < viewers_.size(); }

private:
    bool IsCurrent(const std::string& viewer) const;
    // Known, and not refused in this round.
    std::optional<std::string> CodeFor(const tether::TTetheringManagerInfo& viewer) const;
    PairingDecisions PairWithCurrent(const std::string& reason);

    KnownCode knownCode_;
    std::vector<tether::TTetheringManagerInfo> viewers_;
    std::size_t current_ = 0;    // the viewer being paired with; past the end: no round
    bool triedAnother_ = false;  // one more viewer was tried after a refusal
    bool asking_ = false;        // the person is being asked for a code
    std::string code_;           // the code the current viewer was given
    std::string entered_;        // the code the person entered in this round
    std::set<std::string> refused_;
};

}  // namespace remote
