// A small program on the framework for the tests across processes and
// network namespaces. Settings come from the environment.
//
//   tether_test_peer serve [seconds]   publishes the profile "peer-profile"
//       with the action "Bump" (adds one to the resource "Counter"); prints
//       "ready" and runs until standard input closes or the time is up.
//   tether_test_peer client [seconds]  finds the serving peer, pairs,
//       connects, subscribes to "Counter", runs "Bump" and waits for the
//       change; prints "ok" and exits 0, or "FAIL: <step>" and exits 1.

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "Synchronize.h"
#include "tether/TetheringAppProfile.h"
#include "tether/TetheringManager.h"

using namespace tether;
using namespace std::chrono;

namespace {

bool StdinClosed()
{
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char c;
    return ::read(0, &c, 1) <= 0;
}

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
    while (steady_clock::now() < deadline && !StdinClosed())
        TThread::CheckSynchronize(milliseconds(20));
    return 0;
}

int Fail(const char* step)
{
    std::printf("FAIL: %s\n", step);
    return 1;
}

int Client(seconds limit)
{
    const auto deadline = steady_clock::now() + limit;
    auto pumpUntil = [&](const std::function<bool()>& condition) {
        while (!condition() && steady_clock::now() < deadline)
            TThread::CheckSynchronize(milliseconds(5));
        return condition();
    };
    TTetheringManager manager;
    manager.SetText("peer-remote");
    TTetheringAppProfile profile;
    profile.SetManager(&manager);
    profile.SetText("peer-client");
    std::optional<TTetheringManagerInfo> viewer;
    bool searched = false;
    bool discovered = false;
    manager.OnEndManagersDiscovery = [&](TObject*, const TTetheringManagerInfoList& list) {
        searched = true;
        for (const auto& info : list.Snapshot())
            if (info.ManagerText == "peer-viewer" && !viewer)
                viewer = info;
    };
    manager.OnEndProfilesDiscovery = [&](TObject*, const TTetheringProfileInfoList&) { discovered = true; };
    manager.SetEnabled(true);
    if (!manager.Enabled())
        return Fail("enable");
    while (!viewer && steady_clock::now() < deadline) {
        searched = false;
        manager.DiscoverManagers();
        pumpUntil([&] { return searched; });
    }
    if (!viewer)
        return Fail("search");
    manager.PairManager(*viewer);
    if (!pumpUntil([&] { return discovered; }))
        return Fail("pair and profile discovery");
    std::optional<TTetheringProfileInfo> target;
    for (const auto& info : manager.RemoteProfiles().Snapshot())
        if (info.ProfileText == "peer-profile")
            target = info;
    if (!target)
        return Fail("profile discovery");
    if (!profile.Connect(*target))
        return Fail("connect");
    TRemoteResource* item = profile.GetRemoteResourceValue(*target, "Counter");
    if (!item)
        return Fail("fetch");
    std::string last;
    profile.OnResourceUpdated = [&](TObject*, TRemoteResource* resource) { last = resource->Value.Text(); };
    if (!profile.SubscribeToRemoteItem(*target, item))
        return Fail("subscribe");
    if (!profile.RunRemoteAction(*target, "Bump"))
        return Fail("action");
    if (!pumpUntil([&] { return last == "1"; }))
        return Fail("change notice");
    std::puts("ok");
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Fail("usage: tether_test_peer serve|client [seconds]");
    const seconds limit(argc > 2 ? std::atoi(argv[2]) : 30);
    try {
        if (std::strcmp(argv[1], "serve") == 0)
            return Serve(limit);
        if (std::strcmp(argv[1], "client") == 0)
            return Client(limit);
    } catch (const std::exception& error) {
        std::printf("FAIL: %s\n", error.what());
        return 1;
    }
    return Fail("unknown mode");
}
