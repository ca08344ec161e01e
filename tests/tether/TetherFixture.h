#pragma once

// Two or more managers with one profile each, in this process, on loopback,
// sharing one isolated port block. The "viewer" side publishes actions and
// resources and raises its profile events on the delivery thread, so a
// blocking request from the main thread never waits for itself.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TetherTestSupport.h"
#include "tether/TetheringAppProfile.h"
#include "tether/TetheringManager.h"

namespace tethertest {

using namespace tether;
using namespace std::chrono_literals;
using tavlore::test::PumpUntil;

// Records what a manager raised; read on the main thread after pumping.
struct ManagerLog {
    std::vector<std::vector<TTetheringManagerInfo>> managerSearches;
    std::vector<std::vector<TTetheringProfileInfo>> profileDiscoveries;
    std::vector<std::string> shutdowns;
    int pairedToRemote = 0;
    int pairedFromLocal = 0;
    int authErrorFromRemote = 0;
    int authErrorFromLocal = 0;
    std::vector<std::string> errors;
    std::vector<TPairingFailure> pairingFailures;
};

struct Side {
    ManagerLog log;  // first: outlives the manager, whose handlers write to it
    std::unique_ptr<TTetheringManager> manager;
    std::unique_ptr<TTetheringAppProfile> profile;

    Side(const TetheringSettings& settings, const std::string& managerText, const std::string& profileText,
         bool synchronizeProfileEvents)
    {
        manager = std::make_unique<TTetheringManager>(settings);
        manager->SetText(managerText);
        manager->OnEndManagersDiscovery = [this](TObject*, const TTetheringManagerInfoList& list) {
            log.managerSearches.push_back(list.Snapshot());
        };
        manager->OnEndProfilesDiscovery = [this](TObject*, const TTetheringProfileInfoList& list) {
            log.profileDiscoveries.push_back(list.Snapshot());
        };
        manager->OnRemoteManagerShutdown = [this](TObject*, const std::string& id) { log.shutdowns.push_back(id); };
        manager->OnPairedToRemote = [this](TObject*, const TTetheringManagerInfo&) { ++log.pairedToRemote; };
        manager->OnPairedFromLocal = [this](TObject*, const TTetheringManagerInfo&) { ++log.pairedFromLocal; };
        manager->OnAuthErrorFromRemote = [this](TObject*, const TTetheringManagerInfo&) { ++log.authErrorFromRemote; };
        manager->OnAuthErrorFromLocal = [this](TObject*, const TTetheringManagerInfo&) { ++log.authErrorFromLocal; };
        manager->OnError = [this](TObject*, const std::string& error) { log.errors.push_back(error); };
        manager->OnPairingFailed = [this](TObject*, const TTetheringManagerInfo&, const TPairingFailure& failure) {
            log.pairingFailures.push_back(failure);
        };
        profile = std::make_unique<TTetheringAppProfile>();
        profile->SetManager(manager.get());
        profile->SetText(profileText);
        profile->SetGroup("BasicActions");
        profile->SetSynchronizeEvents(synchronizeProfileEvents);
    }

    void Enable()
    {
        manager->SetEnabled(true);
        ASSERT_TRUE(manager->Enabled());
    }

    // Searches and returns the first answer with that manager text.
    std::optional<TTetheringManagerInfo> Find(const std::string& managerText)
    {
        const std::size_t before = log.managerSearches.size();
        manager->DiscoverManagers();
        if (!PumpUntil([&] { return log.managerSearches.size() > before; }))
            return std::nullopt;
        for (const auto& info : log.managerSearches.back())
            if (info.ManagerText == managerText)
                return info;
        return std::nullopt;
    }

    std::optional<TTetheringProfileInfo> RemoteProfile(const std::string& profileText) const
    {
        for (const auto& info : manager->RemoteProfiles().Snapshot())
            if (info.ProfileText == profileText)
                return info;
        return std::nullopt;
    }
};

// A remote-like side "R" (events on the main thread) and a viewer-like side
// "V" that publishes the action "NextImage" and the resource "ImageList".
// The session port of a manager, from its connection string "address:port".
inline std::uint16_t SessionPort(const TTetheringManagerInfo& info)
{
    return static_cast<std::uint16_t>(std::stoi(info.ConnectionString.substr(info.ConnectionString.rfind(':') + 1)));
}

class TwoManagers : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = tavlore::test::IsolatedSettings();
        remote = std::make_unique<Side>(settings, "remote-manager", "remote-profile", true);
        viewer = std::make_unique<Side>(settings, "viewer-manager", "viewer-profile", false);
        viewer->profile->AddAction("NextImage", [this] { ++actionsRun; });
        imageList =
            &viewer->profile->AddResource("ImageList", TRemoteResourceType::Data, TResourceValue::FromString("a:b:c"));
        remote->Enable();
        viewer->Enable();
    }

    // Pairs R with V and waits until both profile discoveries ended.
    void Pair()
    {
        auto found = remote->Find("viewer-manager");
        ASSERT_TRUE(found);
        remote->manager->PairManager(*found);
        ASSERT_TRUE(PumpUntil(
            [&] { return !remote->log.profileDiscoveries.empty() && !viewer->log.profileDiscoveries.empty(); }));
    }

    // Pairs, then connects R's profile to V's.
    TTetheringProfileInfo Link()
    {
        Pair();
        auto target = remote->RemoteProfile("viewer-profile");
        EXPECT_TRUE(target);
        if (!target)
            return {};
        EXPECT_TRUE(remote->profile->Connect(*target));
        return *target;
    }

    TetheringSettings settings;
    std::unique_ptr<Side> remote;
    std::unique_ptr<Side> viewer;
    TLocalResource* imageList = nullptr;
    std::atomic<int> actionsRun{0};
};

// Two managers, the viewer's already found by R's search: its details and
// session port, for tests that talk to it directly.
class ViewerFound : public TwoManagers {
protected:
    void SetUp() override
    {
        TwoManagers::SetUp();
        auto found = remote->Find("viewer-manager");
        ASSERT_TRUE(found);
        viewerInfo = *found;
        viewerPort = SessionPort(*found);
    }

    TTetheringManagerInfo viewerInfo;
    std::uint16_t viewerPort = 0;
};

}  // namespace tethertest
