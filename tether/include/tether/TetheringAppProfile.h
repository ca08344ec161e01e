#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TObject.h"
#include "tether/RemoteResource.h"
#include "tether/TetheringTypes.h"

namespace tether {

class TTetheringManager;
class ProfileCore;  // implementation

// A resource this profile publishes. Changing its value notifies every
// remote profile subscribed to it, in order.
class TLocalResource {
public:
    virtual ~TLocalResource() = default;
    virtual const std::string& Name() const = 0;
    virtual TRemoteResourceType ResType() const = 0;
    virtual TResourceValue Value() const = 0;
    virtual void SetValue(const TResourceValue& value) = 0;
    // The remote profiles subscribed to it now.
    virtual std::size_t SubscriberCount() const = 0;
};

// The outcome of an asynchronous request: its value, or the error that the
// waiting form would have raised.
template <typename T>
struct TRequestOutcome {
    T Value{};
    std::exception_ptr Error;

    // The value, or the error raised again.
    T Get() const
    {
        if (Error)
            std::rethrow_exception(Error);
        return Value;
    }
};

template <typename T>
using TRequestCompletion = std::function<void(const TRequestOutcome<T>& outcome)>;

// An application profile: publishes actions and resources on its manager and
// talks to remote profiles.
//
// Requests (Connect, RunRemoteAction, GetRemoteResourceValue,
// SubscribeToRemoteItem, SendString, SendStream) block the calling thread
// until the remote profile answers, at most the framework's request limit,
// and fail at once with ETetheringException naming the profile when the link
// drops.
//
// The asynchronous forms (ConnectAsync, RunRemoteActionAsync,
// GetRemoteResourceValueAsync, SubscribeToRemoteItemAsync) check and send
// the same request from the calling thread and return at once. Their
// completion runs later on the main thread (TThread::Queue), exactly once,
// with the result or with the error the waiting form raises, message for
// message; an error found before anything is sent comes the same way, so
// they never raise themselves. The I/O thread that reads the reply hands it
// straight to the main thread. A completion whose profile has been destroyed
// meanwhile is dropped.
class TTetheringAppProfile : public TObject {
public:
    TTetheringAppProfile();
    ~TTetheringAppProfile() override;

    TTetheringManager* Manager() const;
    void SetManager(TTetheringManager* manager);  // before the manager is enabled

    const std::string& Text() const;
    void SetText(const std::string& text);
    const std::string& Group() const;
    void SetGroup(const std::string& group);
    bool Visible() const;
    void SetVisible(bool value);
    bool Enabled() const;
    void SetEnabled(bool value);
    bool SynchronizeEvents() const;
    void SetSynchronizeEvents(bool value);
    const std::string& Identifier() const;  // unique per profile object

    // When false, connection requests from remote profiles are refused.
    void SetAcceptConnections(bool value);
    // When true, a remote profile that subscribes to a resource is sent a
    // change notice with the resource's current value right after the
    // subscription was accepted. Off by default: subscribing sends nothing.
    void SetNotifyOnSubscribe(bool value);
    // When true, the resource updates of this profile that wait to be raised
    // are conflated: at most one waits per remote resource, in the place of
    // the first, carrying the newest value; OnResourceUpdated then runs once
    // for every change notice or more that came meanwhile. Off by default:
    // one OnResourceUpdated per change notice.
    bool ConflateUpdates() const;
    void SetConflateUpdates(bool value);

    // Publishes an action; its handler runs like an event (main thread with
    // SynchronizeEvents on) when a connected remote profile runs it. The
    // remote side is told the action ran unless the handler raised an error.
    void AddAction(const std::string& name, std::function<void()> onExecute);
    // Withdraws a published action (names match without regard to letter case).
    void RemoveAction(const std::string& name);
    // Publishes a resource; the returned object stays owned by the profile.
    TLocalResource& AddResource(const std::string& name, TRemoteResourceType kind, const TResourceValue& initial);
    // Withdraws a published resource (subscriptions to it end).
    void RemoveResource(const std::string& name);

    bool Connect(const TTetheringProfileInfo& AProfile, const std::string& AProtocolType = "",
                 const std::string& AnAdapterType = "");
    bool RunRemoteAction(const TTetheringProfileInfo& AProfile, const std::string& AnActionName);
    TRemoteResource* GetRemoteResourceValue(const TTetheringProfileInfo& AProfile, const std::string& ARemoteResName);
    bool SubscribeToRemoteItem(const TTetheringProfileInfo& AProfile, TCustomRemoteItem* ARemoteItem);
    void ConnectAsync(const TTetheringProfileInfo& AProfile, TRequestCompletion<bool> done);
    void RunRemoteActionAsync(const TTetheringProfileInfo& AProfile, const std::string& AnActionName,
                              TRequestCompletion<bool> done);
    void GetRemoteResourceValueAsync(const TTetheringProfileInfo& AProfile, const std::string& ARemoteResName,
                                     TRequestCompletion<TRemoteResource*> done);
    void SubscribeToRemoteItemAsync(const TTetheringProfileInfo& AProfile, TCustomRemoteItem* ARemoteItem,
                                    TRequestCompletion<bool> done);
    bool SendString(const TTetheringProfileInfo& AProfile, const std::string& ADescription, const std::string& AString);
    bool SendStream(const TTetheringProfileInfo& AProfile, const std::string& ADescription,
                    const std::vector<std::uint8_t>& AStream);

    std::function<void(TObject* Sender, TRemoteResource* AResource)> OnResourceUpdated;
    std::function<void(TObject* Sender, const std::string& AProfileId, TCustomRemoteItem* AResource,
                       bool& AcceptResource)>
        OnAcceptResource;
    std::function<void(TObject* Sender, TRemoteResource* AResource)> OnResourceReceived;
    // Remote profile connected to this one / subscribed to one of its resources.
    std::function<void(TObject* Sender, const TTetheringProfileInfo& AProfile)> OnRemoteProfileConnected;
    std::function<void(TObject* Sender, const std::string& AProfileId, const std::string& AResourceName)>
        OnRemoteSubscribed;

    ProfileCore& Core();  // framework internal

private:
    std::shared_ptr<ProfileCore> core_;  // shared with the manager's pending events
    TTetheringManager* manager_ = nullptr;
};

}  // namespace tether
