// Pairing: the framework's pairing events go to the pairing round
// (PairingRound.h), one job each, and the remote carries out what the round
// decides: it pairs, asks the person for a code, tells them, stores or
// forgets a code. A job that talks to the person first lets the tethering
// event that posted it return.

#include "remote/Remote.h"
#include "remote/ViewerMessages.h"

namespace remote {

void Remote::TetheringManager1PairedToRemote(TObject*, const tether::TTetheringManagerInfo& AManagerInfo)
{
    RemoteWork.Post(PairingStep([this, viewer = AManagerInfo.ManagerIdentifier] { return pairing_.Paired(viewer); }),
                    ShowErrors());
}

void Remote::TetheringManager1AuthErrorFromRemote(TObject*, const tether::TTetheringManagerInfo& AManagerInfo)
{
    RemoteWork.Post(PairingStep([this, viewer = AManagerInfo.ManagerIdentifier] { return pairing_.Refused(viewer); }),
                    ShowErrors());
}

void Remote::TetheringManager1PairingFailed(TObject*, const tether::TTetheringManagerInfo& AManagerInfo,
                                            const tether::TPairingFailure& AFailure)
{
    RemoteWork.Post(PairingStep([this, viewer = AManagerInfo.ManagerIdentifier, AFailure] {
                        return pairing_.Failed(viewer, AFailure);
                    }),
                    ShowErrors());
}

RemoteJob Remote::PairingStep(std::function<PairingDecisions()> event)
{
    co_await NextTurn();
    PairingDecisions decisions = event();
    while (!decisions.empty()) {
        PairingDecisions next;
        for (const PairingDecision& decision : decisions) {
            PairingDecisions more = CarryOut(decision);
            next.insert(next.end(), more.begin(), more.end());
        }
        decisions = std::move(next);
    }
}

PairingDecisions Remote::CarryOut(const PairingDecision& decision)
{
    using Kind = PairingDecision::Kind;
    switch (decision.What) {
        case Kind::Pair: {
            // Where the viewer proved its code in an earlier run is tried
            // first, unless this run knows where it did since.
            const std::string& viewer = decision.Viewer.ManagerIdentifier;
            if (const auto where = KnownCodes->AddressOf(viewer);
                where && !TetheringManager1->PairedAddresses().count(viewer))
                TetheringManager1->RememberPairedAddress(viewer, *where);
            TetheringManager1->SetPassword(decision.Code);
            TetheringManager1->PairManager(decision.Viewer);
            return {};
        }
        case Kind::AskForCode:
            return pairing_.CodeEntered(view_.AskForCode(decision.Text, decision.Viewer.ManagerName));
        case Kind::Tell:
            view_.ShowError(decision.Text);
            return {};
        case Kind::Store: {
            // The framework's record of where the viewer proved the code, not
            // the address it answered the search from (anyone can answer).
            const std::string& viewer = decision.Viewer.ManagerIdentifier;
            const auto addresses = TetheringManager1->PairedAddresses();
            const auto where = addresses.find(viewer);
            const std::string problem =
                KnownCodes->Paired(viewer, decision.Code, where == addresses.end() ? "" : where->second);
            if (!problem.empty() && !toldCodeNotSaved_) {
                toldCodeNotSaved_ = true;  // once a run
                view_.ShowError(CodeNotSavedText(problem));
            }
            return {};
        }
        case Kind::Forget:
            KnownCodes->Refused(decision.Viewer.ManagerIdentifier);
            return {};
    }
    return {};
}

}  // namespace remote
