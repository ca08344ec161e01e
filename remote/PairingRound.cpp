/*
 * Each event is checked against the round's state, changes that state and returns what the caller
 * must do next. Starting or continuing a pairing goes through PairWithCurrent, which either
 * records the code being tried or marks the round as asking. While it asks, the framework's events
 * are ignored, so the caller must bring the person's answer back through CodeEntered, or end the
 * round.
 */
#include "remote/PairingRound.h"

#include "remote/ViewerMessages.h"

namespace remote {

using Kind = PairingDecision::Kind;

PairingRound::PairingRound(KnownCode knownCode) : knownCode_(std::move(knownCode)) {}

void PairingRound::End()
{
    viewers_.clear();
    current_ = 0;
    triedAnother_ = false;
    asking_ = false;
    code_.clear();
    entered_.clear();
    refused_.clear();
}

bool PairingRound::IsCurrent(const std::string& viewer) const
{
    return Active() && viewers_[current_].ManagerIdentifier == viewer;
}

std::optional<std::string> PairingRound::CodeFor(const tether::TTetheringManagerInfo& viewer) const
{
    // Checked before knownCode_, which may still return the refused code: Forget is carried out
    // only after Refused has returned.
    if (refused_.contains(viewer.ManagerIdentifier))
        return std::nullopt;
    return knownCode_(viewer.ManagerIdentifier);
}

PairingDecisions PairingRound::SearchEnded(std::vector<tether::TTetheringManagerInfo> viewers)
{
    End();
    if (viewers.empty())
        return {{Kind::Tell, {}, {}, kNoViewerFound}};
    viewers_ = std::move(viewers);
    return PairWithCurrent({});
}

PairingDecisions PairingRound::PairWithCurrent(const std::string& reason)
{
    const tether::TTetheringManagerInfo& viewer = viewers_[current_];
    std::optional<std::string> code = CodeFor(viewer);
    if (!code && !entered_.empty())
        code = entered_;
    if (!code) {
        asking_ = true;
        return {{Kind::AskForCode, viewer, {}, reason}};
    }
    code_ = *code;
    return {{Kind::Pair, viewer, code_, {}}};
}

PairingDecisions PairingRound::CodeEntered(const std::optional<std::string>& code)
{
    // An answer can come after the round has ended; it must not start a pairing.
    if (!asking_ || !Active())
        return {};
    asking_ = false;
    if (!code) {
        End();  // cancelled
        return {};
    }
    entered_ = *code;
    return PairWithCurrent({});
}

PairingDecisions PairingRound::Paired(const std::string& viewer)
{
    if (!IsCurrent(viewer) || asking_)
        return {};
    // Built before End, which clears the viewers and the code it copies.
    PairingDecisions decisions{{Kind::Store, viewers_[current_], code_, {}}};
    End();
    return decisions;
}

PairingDecisions PairingRound::Failed(const std::string& viewer, const tether::TPairingFailure& failure)
{
    if (!IsCurrent(viewer) || asking_)
        return {};
    PairingDecisions decisions{{Kind::Tell, {}, {}, PairingFailureText(failure, viewers_[current_].ManagerName)}};
    End();
    return decisions;
}

PairingDecisions PairingRound::Refused(const std::string& viewer)
{
    if (!IsCurrent(viewer) || asking_)
        return {};
    PairingDecisions decisions{{Kind::Forget, viewers_[current_], {}, {}}};
    // Must come before the CodeFor calls below: it makes the refusing viewer count as having no
    // code, which is what stops the loop at the latest.
    refused_.insert(viewer);
    // One more viewer that answered, when there is a code to try on it.
    const std::size_t next = current_ + 1;
    if (!triedAnother_ && next < viewers_.size() && (CodeFor(viewers_[next]) || !entered_.empty())) {
        triedAnother_ = true;
        current_ = next;
    } else {
        // Then the person, at once, for the first viewer whose code is not
        // known: the refusing one at the latest.
        triedAnother_ = false;
        // Otherwise PairWithCurrent would offer the entered code again instead of asking.
        entered_.clear();
        current_ = 0;
        // With known codes for A and B, A's refusal moves on to B; when B refuses too, the search
        // restarts at A, now without a code, and the person is asked for A's.
        while (CodeFor(viewers_[current_]))
            ++current_;
    }
    const PairingDecisions more = PairWithCurrent(triedAnother_ ? std::string() : std::string(kCodeRefused));
    decisions.insert(decisions.end(), more.begin(), more.end());
    return decisions;
}

}  // namespace remote
