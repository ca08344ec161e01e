// The remote's own messages name the viewer by its name, never by an
// identifier, and say what to do; other errors keep their own messages.

#include <gtest/gtest.h>

#include "remote/ViewerMessages.h"

namespace tavlore::test {
namespace {

using namespace std::chrono_literals;
using Reason = tether::TPairingFailure::TReason;

// Needs no window or network: each row gives a failure and a viewer name to PairingFailureText and
// compares the complete text, so any change of wording has to be made here as well.
TEST(ViewerMessages, PairingFailures)
{
    struct Row {
        tether::TPairingFailure Failure;
        std::string Name;
        std::string Text;
    };
    // An empty name drops the quoted part: "The viewer could not be reached". The waiting time is
    // put into the text with its plural, 42s as "42 seconds" and 1s as "1 second". The
    // ProofsUnconfirmed row passes 0s and still reads "in a minute", so that minute does not come
    // from the duration.
    const Row rows[] = {
        {{Reason::Unreachable}, "living-room", "The viewer \"living-room\" could not be reached for pairing."},
        {{Reason::Unreachable}, "", "The viewer could not be reached for pairing."},
        {{Reason::WrongCodesFromHere, 42s},
         "living-room",
         "The viewer \"living-room\" takes no pairing code from this computer for now: too many wrong codes came "
         "from it. Try again in 42 seconds."},
        {{Reason::WrongCodesInAll, 1s},
         "living-room",
         "The viewer \"living-room\" takes no pairing code for now: too many wrong codes were tried on it. Try again "
         "in 1 second."},
        {{Reason::ProofsUnconfirmed, 0s},
         "",
         "Pairing with the viewer stopped: 10 tries of the pairing code went unanswered within a minute. Is another "
         "device answering in the viewer's name? Try again in a minute."},
        // Reached is not unreachable, and a refusal among several devices
        // answering in one name says nothing of the code.
        {{Reason::FirstPairingsClosed},
         "living-room",
         "The viewer \"living-room\" takes no new remote while its pairing code is hidden. Press P on the viewer or "
         "choose Pairing Code in its menu, then connect again."},
        {{Reason::Unconfirmed},
         "living-room",
         "The viewer \"living-room\" was reached and took the pairing code, but did not say whether it was right. "
         "Try again."},
        {{Reason::SeveralAnswer},
         "living-room",
         "More than one device answers in the name of the viewer \"living-room\", and none of those tried took the "
         "pairing code, so it was not paired. The code may be right; check that only the viewer uses that name and "
         "try again."},
    };
    // EXPECT lets the remaining rows run after one has failed.
    for (const Row& row : rows)
        EXPECT_EQ(remote::PairingFailureText(row.Failure, row.Name), row.Text);
}

TEST(ViewerMessages, ErrorsOfJobs)
{
    const std::string manager = "{0000000A-0000-4000-8000-000000000001}";
    const std::string profile = "{0000000B-0000-4000-8000-000000000001}";
    // Knows the manager's identifier alone and gives an empty name for anything else. If ErrorText
    // looked up the profile's identifier instead, the rows that expect "living-room" would fail.
    const auto nameOf = [&](const std::string& id) { return id == manager ? std::string("living-room") : ""; };
    using Cause = tether::ETetheringNoReply::TCause;
    struct Row {
        // An exception_ptr can hold any thrown type, so one table takes the framework's exceptions
        // and a plain int.
        std::exception_ptr Error;
        std::string Text;
    };
    // The time limit is written in seconds, with a fraction where needed: 10s gives "10 seconds"
    // and 1500ms gives "1.5 seconds". A lost link leaves its 10s out of the text. The manager
    // "{other}" has no name, so the message goes without one rather than showing the identifier.
    // The int 42 carries no message and gets the general text.
    const Row rows[] = {
        {std::make_exception_ptr(tether::ETetheringNoReply(Cause::TimeLimit, profile, manager, 10s)),
         "The viewer \"living-room\" did not answer within 10 seconds."},
        {std::make_exception_ptr(tether::ETetheringNoReply(Cause::TimeLimit, profile, "{other}", 1500ms)),
         "The viewer did not answer within 1.5 seconds."},
        {std::make_exception_ptr(tether::ETetheringNoReply(Cause::LinkLost, profile, manager, 10s)),
         "The connection to the viewer \"living-room\" was lost."},
        // The framework's messages that the window shows as they are.
        {std::make_exception_ptr(tether::ETetheringException("Profile " + profile + " is not connected")),
         "Profile " + profile + " is not connected"},
        {std::make_exception_ptr(42), "An unknown error occurred."},
    };
    for (const Row& row : rows)
        EXPECT_EQ(remote::ErrorText(row.Error, nameOf), row.Text);
}

}  // namespace
}  // namespace tavlore::test
