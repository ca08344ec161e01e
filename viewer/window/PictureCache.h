#pragma once

#include <QObject>
#include <QSize>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "PictureLoader.h"

namespace viewer {

// The decoded pictures of the show, at most one per wanted image: the
// current one and, when the window prefetches, the next and the previous.
// A worker thread of its own decodes them one at a time, most urgent first.
// Everything but the worker runs on the thread that owns the object.
class PictureCache : public QObject {
    Q_OBJECT
public:
    // Decodes the image `index` to fit `box` (device pixels). Runs on the
    // worker thread.
    using Loader = std::function<LoadedPicture(std::size_t index, QSize box)>;
    struct Wanted {
        std::size_t Index = 0;
        QSize Box;
        bool operator==(const Wanted&) const = default;
    };

    explicit PictureCache(Loader load, QObject* parent = nullptr);
    ~PictureCache() override;

    // The pictures wanted now, most urgent first. Drops every held picture of
    // an image not in the list and every queued decode not in the list (a
    // decode already running finishes and is dropped); queues what is
    // missing, or held at another size.
    void SetWanted(std::vector<Wanted> wanted);

    // The held picture of the image, at whatever size it was decoded, and
    // that size.
    const LoadedPicture* Find(std::size_t index, QSize* box = nullptr) const;
    std::size_t HeldCount() const { return held_.size(); }

signals:
    // A picture of a wanted image arrived; Find gives it.
    void Decoded(std::size_t index);

private:
    struct Held {
        Wanted Key;
        LoadedPicture Picture;
    };

    void Work();
    void Deliver(const Wanted& key, LoadedPicture picture);

    const Loader load_;
    std::vector<Wanted> wanted_;
    std::vector<Held> held_;

    std::mutex mutex_;  // guards the three below, shared with the worker
    std::condition_variable wake_;
    std::deque<Wanted> queue_;
    std::optional<Wanted> running_;  // the decode under way
    bool stopping_ = false;
    std::thread worker_;  // last: starts once the rest is ready
};

}  // namespace viewer
