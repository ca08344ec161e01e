// The error of a request that got no reply, with its message.

#include <cstdio>

#include "tether/TetheringTypes.h"

namespace tether {

namespace {

// The limit matters only for the TimeLimit cause; otherwise the text reports a lost connection and
// ignores it.
std::string NoReplyMessage(ETetheringNoReply::TCause cause, const std::string& profile, std::chrono::milliseconds limit)
{
    if (cause == ETetheringNoReply::TCause::TimeLimit)
        return "Profile " + profile + " did not answer within " + SecondsText(limit);
    return "Connection to profile " + profile + " was lost";
}

}  // namespace

// The base class is initialized before the members, so the message is built while
// profileIdentifier still holds its text; the moves come after.
ETetheringNoReply::ETetheringNoReply(TCause cause, std::string profileIdentifier, std::string managerIdentifier,
                                     std::chrono::milliseconds limit)
    : ETetheringException(NoReplyMessage(cause, profileIdentifier, limit)),
      cause_(cause),
      profile_(std::move(profileIdentifier)),
      manager_(std::move(managerIdentifier)),
      limit_(limit)
{
}

// Adding 50 rounds to the nearest tenth: 449 ms becomes 4 tenths, "0.4 seconds", and 1960 ms
// becomes 20 tenths, "2 seconds".
std::string SecondsText(std::chrono::milliseconds duration)
{
    // Whole seconds, else tenths: "10 seconds", "0.5 seconds".
    const long long tenths = (duration.count() + 50) / 100;
    char number[32];
    if (tenths % 10 == 0)
        std::snprintf(number, sizeof number, "%lld", tenths / 10);
    else
        std::snprintf(number, sizeof number, "%lld.%lld", tenths / 10, tenths % 10);
    // Singular only for exactly ten tenths, so 960 ms, which rounds to 10, reads "1 second".
    return std::string(number) + (tenths == 10 ? " second" : " seconds");
}

}  // namespace tether
