#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PictureCache.h"

namespace viewer {

// The previews the web remote shows: the current, previous and next
// pictures as JPEG, at most kPreviewSide pixels on the long side, turned as
// the window shows them. A worker thread of its own makes them, at low
// priority, only when asked for; a preview already made for the same picture
// and turn is used again. It publishes from the worker, the current picture
// first: `publish` gets the previews resource's value, MessagePack
// [[name, JPEG or nil] for the current, previous and next picture].
class PreviewMaker {
public:
    static constexpr int kPreviewSide = 480;
    static constexpr int kJpegQuality = 80;

    struct Wanted {
        std::size_t Index = 0;
        std::string Name;
        int QuarterTurns = 0;
        bool operator==(const Wanted&) const = default;
    };
    using Publish = std::function<void(std::vector<std::uint8_t> value)>;

    PreviewMaker(PictureCache::Loader load, Publish publish);
    ~PreviewMaker();
    PreviewMaker(const PreviewMaker&) = delete;
    PreviewMaker& operator=(const PreviewMaker&) = delete;

    // The pictures on show now: current, previous, next. Replaces an earlier
    // wish; the same wish again publishes again.
    void Want(std::vector<Wanted> wanted);

    // A picture as its preview: scaled to fit kPreviewSide, turned, JPEG.
    // Empty when it cannot be read.
    static std::vector<std::uint8_t> Encode(const LoadedPicture& picture, int quarterTurns);
    // The resource's value from the previews (nullopt: none).
    static std::vector<std::uint8_t> Pack(const std::vector<Wanted>& wanted,
                                          const std::vector<std::optional<std::vector<std::uint8_t>>>& jpegs);

private:
    void Work();
    void Keep(const std::vector<Wanted>& wanted, std::pair<std::size_t, int> key,
              const std::vector<std::uint8_t>& jpeg);

    const PictureCache::Loader load_;
    const Publish publish_;

    std::mutex mutex_;  // guards the three below, shared with the worker
    std::condition_variable wake_;
    std::optional<std::vector<Wanted>> wish_;  // not yet taken by the worker
    bool stopping_ = false;

    // The worker's own: made previews by picture and turn (a few).
    std::map<std::pair<std::size_t, int>, std::vector<std::uint8_t>> made_;
    std::thread worker_;  // last: starts once the rest is ready
};

}  // namespace viewer
