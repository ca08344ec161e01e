#pragma once

// The requests the remote sends to a viewer's profile. Each returns at once;
// its completion runs later on the main thread with the reply or the error
// (an error found before sending comes the same way). The remote's own
// application profile sends them (ProfileRequests); tests answer them by hand.

#include <string>

#include "tether/TetheringAppProfile.h"

namespace remote {

class ViewerRequests {
public:
    virtual ~ViewerRequests() = default;
    virtual void Connect(const tether::TTetheringProfileInfo& viewer, tether::TRequestCompletion<bool> done) = 0;
    virtual void GetResource(const tether::TTetheringProfileInfo& viewer, const std::string& name,
                             tether::TRequestCompletion<tether::TRemoteResource*> done) = 0;
    virtual void Subscribe(const tether::TTetheringProfileInfo& viewer, tether::TRemoteResource* item,
                           tether::TRequestCompletion<bool> done) = 0;
    virtual void RunAction(const tether::TTetheringProfileInfo& viewer, const std::string& action,
                           tether::TRequestCompletion<bool> done) = 0;
};

// The requests as the application profile sends them (its asynchronous forms).
class ProfileRequests : public ViewerRequests {
public:
    explicit ProfileRequests(tether::TTetheringAppProfile& profile) : profile_(profile) {}

    void Connect(const tether::TTetheringProfileInfo& viewer, tether::TRequestCompletion<bool> done) override
    {
        profile_.ConnectAsync(viewer, std::move(done));
    }
    void GetResource(const tether::TTetheringProfileInfo& viewer, const std::string& name,
                     tether::TRequestCompletion<tether::TRemoteResource*> done) override
    {
        profile_.GetRemoteResourceValueAsync(viewer, name, std::move(done));
    }
    void Subscribe(const tether::TTetheringProfileInfo& viewer, tether::TRemoteResource* item,
                   tether::TRequestCompletion<bool> done) override
    {
        profile_.SubscribeToRemoteItemAsync(viewer, item, std::move(done));
    }
    void RunAction(const tether::TTetheringProfileInfo& viewer, const std::string& action,
                   tether::TRequestCompletion<bool> done) override
    {
        profile_.RunRemoteActionAsync(viewer, action, std::move(done));
    }

private:
    tether::TTetheringAppProfile& profile_;
};

}  // namespace remote
