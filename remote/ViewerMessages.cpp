/*
 * Turns pairing failures, unsaved codes and escaped exceptions into sentences for the person.
 * PairingFailureText and ErrorText take the viewer's wording from TheViewer, in lower case so that
 * it fits inside a sentence, and pass it through Capitalized where it opens one. No state is kept
 * between calls.
 */
#include "remote/ViewerMessages.h"

namespace remote {

namespace {

std::string Capitalized(std::string text)
{
    // Only ASCII a to z is raised; an empty text, or one starting with any other byte, comes back
    // unchanged.
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string TryAgainIn(std::chrono::seconds wait)
{
    // A wait of zero or less gives no figure to show, so a general phrase replaces it.
    if (wait.count() <= 0)
        return "Try again in a minute.";
    return "Try again in " + tether::SecondsText(wait) + ".";
}

}  // namespace

std::string TheViewer(const std::string& name)
{
    return name.empty() ? "the viewer" : "the viewer \"" + name + "\"";
}

std::string PairingFailureText(const tether::TPairingFailure& failure, const std::string& viewerName)
{
    using Reason = tether::TPairingFailure::TReason;
    const std::string viewer = TheViewer(viewerName);
    switch (failure.Reason) {
        case Reason::Unreachable:
            return Capitalized(viewer) + " could not be reached for pairing.";
        case Reason::ProofsUnconfirmed:
            return "Pairing with " + viewer +
                   " stopped: 10 tries of the pairing code went unanswered within a minute. Is another device "
                   "answering in the viewer's name? " +
                   TryAgainIn(failure.RetryAfter);
        case Reason::WrongCodesFromHere:
            return Capitalized(viewer) +
                   " takes no pairing code from this computer for now: too many wrong codes came "
                   "from it. " +
                   TryAgainIn(failure.RetryAfter);
        case Reason::WrongCodesInAll:
            return Capitalized(viewer) + " takes no pairing code for now: too many wrong codes were tried on it. " +
                   TryAgainIn(failure.RetryAfter);
        case Reason::FirstPairingsClosed:
            return Capitalized(viewer) +
                   " takes no new remote while its pairing code is hidden. Press P on the viewer or choose Pairing "
                   "Code in its menu, then connect again.";
        case Reason::Unconfirmed:
            return Capitalized(viewer) +
                   " was reached and took the pairing code, but did not say whether it was right. Try again.";
        case Reason::SeveralAnswer:
            return "More than one device answers in the name of " + viewer +
                   ", and none of those tried took the pairing code, so it was not paired. The code may be right; "
                   "check that only the viewer uses that name and try again.";
    }
    // Each case above returns, so only a reason without a case gets here; leaving out a default
    // lets compilers warn about a missing one.
    return Capitalized(viewer) + " could not be paired with.";
}

std::string CodeNotSavedText(const std::string& problem)
{
    // A full stop follows the problem here, so its text should come without one.
    return "The pairing code could not be saved: " + problem +
           ". Tavlore uses it until it ends and will ask for it again next time.";
}

std::string ErrorText(std::exception_ptr error, const std::function<std::string(const std::string&)>& nameOf)
{
    try {
        // Rethrowing lets the handlers sort the error by type, the no-reply one ahead of the
        // general one. The pointer must not be null: rethrowing null is undefined.
        std::rethrow_exception(error);
    } catch (const tether::ETetheringNoReply& noReply) {
        // An empty name from nameOf still reads well, as "the viewer". nameOf is called for this
        // kind of error alone.
        const std::string viewer = TheViewer(nameOf(noReply.ManagerIdentifier()));
        if (noReply.Cause() == tether::ETetheringNoReply::TCause::TimeLimit)
            return Capitalized(viewer) + " did not answer within " + tether::SecondsText(noReply.Limit()) + ".";
        return "The connection to " + viewer + " was lost.";
    } catch (const std::exception& other) {
        return other.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

}  // namespace remote
