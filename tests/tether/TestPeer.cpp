// A small program on the framework for the tests across processes and
// network namespaces. Settings come from the environment.
//
//   tether_test_peer serve [seconds]   publishes the profile "peer-profile"
//       with the action "Bump" (adds one to the resource "Counter"); prints
//       "ready" and runs until standard input closes or the time is up.
//   tether_test_peer client [seconds]  finds the serving peer, pairs,
//       connects, subscribes to "Counter", runs "Bump" and waits for the
//       change; prints "ok" and exits 0, or "FAIL: <step>" and exits 1.
//   tether_test_peer linkdrop <dir>    links like the client and prints
//       "linked"; waits for the file <dir>/down, then runs "Bump", which must
//       fail within the keepalive limit, and waits until the serving peer
//       counts as shut down ("dead <ms>"); waits for <dir>/up, then links
//       again and runs "Bump" ("ok"). Every wait is bounded.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "Synchronize.h"
#include "TestSystem.h"
#include "tether/TetheringAppProfile.h"
#include "tether/TetheringManager.h"

using namespace tether;
using namespace std::chrono;

namespace {

int Serve(seconds limit)
{
    TTetheringManager manager;
    manager.SetText("peer-viewer");
    manager.SetSynchronizeEvents(false);
    TTetheringAppProfile profile;
    profile.SetManager(&manager);
    profile.SetText("peer-profile");
    profile.SetSynchronizeEvents(false);
    TLocalResource& counter =
        profile.AddResource("Counter", TRemoteResourceType::Data, TResourceValue::FromString("0"));
    std::atomic<int> bumps{0};
    profile.AddAction("Bump", [&] { counter.SetValue(TResourceValue::FromString(std::to_string(++bumps))); });
    manager.OnError = [](TObject*, const std::string& error) { std::fprintf(stderr, "error: %s\n", error.c_str()); };
    manager.SetEnabled(true);
    if (!manager.Enabled()) {
        std::puts("FAIL: enable");
        return 2;
    }
    std::puts("ready");
    std::fflush(stdout);
    const auto deadline = steady_clock::now() + limit;
    while (steady_clock::now() < deadline && !tavlore::test::StandardInputEnded())
        TThread::CheckSynchronize(milliseconds(20));
    return 0;
}

int Fail(const char* step)
{
    std::printf("FAIL: %s\n", step);
    return 1;
}

// The client's side of a test: a manager and a profile that find, pair
// with and connect to the serving peer.
class ClientSide {
public:
    explicit ClientSide(steady_clock::time_point deadline) : deadline_(deadline)
    {
        manager.SetText("peer-remote");
        profile.SetManager(&manager);
        profile.SetText("peer-client");
        manager.OnEndManagersDiscovery = [this](TObject*, const TTetheringManagerInfoList& list) {
            searched_ = true;
            for (const auto& info : list.Snapshot())
                if (info.ManagerText == "peer-viewer" && !viewer_)
                    viewer_ = info;
        };
        manager.OnEndProfilesDiscovery = [this](TObject*, const TTetheringProfileInfoList&) { discovered_ = true; };
        manager.OnRemoteManagerShutdown = [this](TObject*, const std::string&) { ++shutdowns; };
        profile.OnResourceUpdated = [this](TObject*, TRemoteResource* resource) { last = resource->Value.Text(); };
    }

    bool PumpUntil(const std::function<bool()>& condition)
    {
        while (!condition() && steady_clock::now() < deadline_)
            TThread::CheckSynchronize(milliseconds(5));
        return condition();
    }

    // Finds, pairs, connects and subscribes; the failing step, or nothing.
    std::optional<std::string> Link()
    {
        if (!manager.Enabled())
            manager.SetEnabled(true);
        if (!manager.Enabled())
            return "enable";
        viewer_.reset();
        discovered_ = false;
        while (!viewer_ && steady_clock::now() < deadline_) {
            searched_ = false;
            manager.DiscoverManagers();
            PumpUntil([&] { return searched_; });
        }
        if (!viewer_)
            return "search";
        manager.PairManager(*viewer_);
        if (!PumpUntil([&] { return discovered_; }))
            return "pair and profile discovery";
        target.reset();
        for (const auto& info : manager.RemoteProfiles().Snapshot())
            if (info.ProfileText == "peer-profile")
                target = info;
        if (!target)
            return "profile discovery";
        if (!profile.Connect(*target))
            return "connect";
        TRemoteResource* item = profile.GetRemoteResourceValue(*target, "Counter");
        if (!item)
            return "fetch";
        if (!profile.SubscribeToRemoteItem(*target, item))
            return "subscribe";
        return std::nullopt;
    }

    TTetheringManager manager;
    TTetheringAppProfile profile;
    std::optional<TTetheringProfileInfo> target;
    std::string last;
    int shutdowns = 0;

private:
    steady_clock::time_point deadline_;
    std::optional<TTetheringManagerInfo> viewer_;
    bool searched_ = false;
    bool discovered_ = false;
};

int Client(seconds limit)
{
    ClientSide client(steady_clock::now() + limit);
    if (auto failed = client.Link())
        return Fail(failed->c_str());
    const std::string before = client.last;
    if (!client.profile.RunRemoteAction(*client.target, "Bump"))
        return Fail("action");
    if (!client.PumpUntil([&] { return !client.last.empty() && client.last != before; }))
        return Fail("change notice");
    std::puts("ok");
    return 0;
}

// The link between the two peers goes down (the script takes the network
// away) and comes back.
int LinkDrop(const std::filesystem::path& signals)
{
    ClientSide client(steady_clock::now() + seconds(80));
    if (auto failed = client.Link())
        return Fail(failed->c_str());
    std::puts("linked");
    std::fflush(stdout);
    if (!client.PumpUntil([&] { return std::filesystem::exists(signals / "down"); }))
        return Fail("no down signal");
    const auto start = steady_clock::now();
    try {
        client.profile.RunRemoteAction(*client.target, "Bump");
        return Fail("the action went through a link that is down");
    } catch (const std::exception& error) {
        std::printf("action failed after %lld ms: %s\n",
                    static_cast<long long>(duration_cast<milliseconds>(steady_clock::now() - start).count()),
                    error.what());
    }
    if (!client.PumpUntil([&] { return client.shutdowns > 0; }))
        return Fail("the silent peer was never counted as shut down");
    std::printf("dead %lld ms, %d remote profiles\n",
                static_cast<long long>(duration_cast<milliseconds>(steady_clock::now() - start).count()),
                client.manager.RemoteProfiles().Count());
    std::fflush(stdout);
    if (!client.PumpUntil([&] { return std::filesystem::exists(signals / "up"); }))
        return Fail("no up signal");
    if (auto failed = client.Link())
        return Fail(failed->c_str());
    const std::string before = client.last;
    if (!client.profile.RunRemoteAction(*client.target, "Bump"))
        return Fail("action after the link came back");
    if (!client.PumpUntil([&] { return client.last != before; }))
        return Fail("change notice after the link came back");
    std::puts("ok");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Fail("usage: tether_test_peer serve|client [seconds]");
    const seconds limit(argc > 2 ? std::atoi(argv[2]) : 30);  // serve, client
    try {
        if (std::strcmp(argv[1], "serve") == 0)
            return Serve(limit);
        if (std::strcmp(argv[1], "client") == 0)
            return Client(limit);
        if (std::strcmp(argv[1], "linkdrop") == 0 && argc > 2)
            return LinkDrop(argv[2]);
    } catch (const std::exception& error) {
        std::printf("FAIL: %s\n", error.what());
        return 1;
    }
    return Fail("unknown mode");
}
