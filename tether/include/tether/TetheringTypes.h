#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "TObject.h"

namespace tether {

// Any error the framework reports to its caller.
class ETetheringException : public Exception {
public:
    using Exception::Exception;
};

// A request that got no reply: its time limit passed, or its link was lost
// while it waited. Says which profile it went to and the limit it had.
class ETetheringNoReply : public ETetheringException {
public:
    enum class TCause { TimeLimit, LinkLost };
    ETetheringNoReply(TCause cause, std::string profileIdentifier, std::string managerIdentifier,
                      std::chrono::milliseconds limit);

    TCause Cause() const { return cause_; }
    const std::string& ProfileIdentifier() const { return profile_; }
    const std::string& ManagerIdentifier() const { return manager_; }
    std::chrono::milliseconds Limit() const { return limit_; }

private:
    TCause cause_;
    std::string profile_;
    std::string manager_;
    std::chrono::milliseconds limit_;
};

// A duration as people read it: "1 second", "10 seconds", "0.5 seconds".
std::string SecondsText(std::chrono::milliseconds duration);

// Why a pairing (PairManager) ended without pairing, when it was not because
// the other side found the code wrong (that raises OnAuthErrorFromRemote).
struct TPairingFailure {
    enum class TReason {
        Unreachable,          // no address of the manager answered, or the pairing request got no reply
        ProofsUnconfirmed,    // this side sent its most unconfirmed proofs of the minute
        WrongCodesFromHere,   // the manager takes no proof from this address for now: too many were wrong
        WrongCodesInAll,      // the manager takes no proof for now: too many were wrong, from anywhere
        FirstPairingsClosed,  // the manager takes no first pairing now (its code is not on its screen)
        Unconfirmed,          // an address took the proof of the code and neither confirmed nor refused it
        SeveralAnswer,        // several addresses answer in the manager's name and none tried took the code
    };
    TReason Reason = TReason::Unreachable;
    // For ProofsUnconfirmed and WrongCodes...: when proofs can go out or
    // are taken again (0 when not known).
    std::chrono::seconds RetryAfter{0};
};

class TTetheringAdapter;

// One remote manager, as found by a manager search or paired with.
struct TTetheringManagerInfo {
    std::string ManagerIdentifier;
    std::string ManagerName;
    std::string ManagerText;
    std::string ConnectionString;
    std::string ManagerAdapters;
    std::int32_t Version = 0;
    TTetheringAdapter* Adapter = nullptr;  // the local adapter that found it; not owned
};

struct TTetheringAllowedConnection {
    std::string ProtocolType;
    std::string AdapterType;
    std::string Connection;
};

// One remote application profile, as learned by a profile discovery.
struct TTetheringProfileInfo {
    std::string ManagerIdentifier;
    std::string ProfileIdentifier;
    std::string ProfileText;
    std::string ProfileGroup;
    std::string ProfileType;
    std::int32_t ProfileVersion = 0;
    std::vector<TTetheringAllowedConnection> AllowedConnections;
};

// A list that the framework changes on its own threads while the main thread
// reads it. Every call takes the list's lock, so `Count` and each entry read
// see a consistent state; an entry is returned as a copy. Reading an index
// outside 0..Count-1 raises EArgumentOutOfRangeException with the list's
// class name in the message.
template <typename T>
class TTetheringList {
public:
    explicit TTetheringList(const char* className) : className_(className) {}
    TTetheringList(const TTetheringList& other) : className_(other.className_), items_(other.Snapshot()) {}
    TTetheringList& operator=(const TTetheringList& other)
    {
        if (this != &other) {
            auto copy = other.Snapshot();
            std::lock_guard lock(mutex_);
            items_ = std::move(copy);
        }
        return *this;
    }

    int Count() const
    {
        std::lock_guard lock(mutex_);
        return static_cast<int>(items_.size());
    }

    T operator[](int index) const
    {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= static_cast<int>(items_.size()))
            throw EArgumentOutOfRangeException(
                ListIndexErrorMessage(index, static_cast<int>(items_.size()), className_));
        return items_[static_cast<std::size_t>(index)];
    }

    std::vector<T> Snapshot() const
    {
        std::lock_guard lock(mutex_);
        return items_;
    }

    // Framework side: change the list under its lock.
    template <typename Change>
    void Modify(Change&& change)
    {
        std::lock_guard lock(mutex_);
        change(items_);
    }

private:
    const char* className_;
    mutable std::mutex mutex_;
    std::vector<T> items_;
};

class TTetheringManagerInfoList : public TTetheringList<TTetheringManagerInfo> {
public:
    TTetheringManagerInfoList() : TTetheringList("TTetheringManagerInfoList") {}
};

class TTetheringProfileInfoList : public TTetheringList<TTetheringProfileInfo> {
public:
    TTetheringProfileInfoList() : TTetheringList("TTetheringProfileInfoList") {}
};

}  // namespace tether
