#pragma once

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
