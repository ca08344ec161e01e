/*
 * Decodes wanted pictures on a worker thread and keeps the results for the owner's thread.
 * SetWanted hands the worker a queue of what is missing; Work decodes each entry and posts it
 * back, where Deliver checks it against the wanted list again. The wanted and held lists are
 * touched on the owner's thread alone and so need no lock.
 */
#include "PictureCache.h"

#include <algorithm>

namespace viewer {

PictureCache::PictureCache(Loader load, QObject* parent)
    : QObject(parent), load_(std::move(load)), worker_([this] { Work(); })
{
}

PictureCache::~PictureCache()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    worker_.join();
}

void PictureCache::SetWanted(std::vector<Wanted> wanted)
{
    wanted_ = std::move(wanted);
    auto isWanted = [this](std::size_t index) {
        return std::any_of(wanted_.begin(), wanted_.end(), [&](const Wanted& w) { return w.Index == index; });
    };
    // Compares the index only, so a picture held at an old size can still be shown until its
    // replacement arrives.
    std::erase_if(held_, [&](const Held& held) { return !isWanted(held.Key.Index); });

    std::deque<Wanted> missing;
    for (const Wanted& want : wanted_) {
        const bool heldAtSize =
            std::any_of(held_.begin(), held_.end(), [&](const Held& held) { return held.Key == want; });
        if (!heldAtSize)
            missing.push_back(want);
    }
    {
        std::lock_guard lock(mutex_);
        // The running decode will still be delivered if wanted, so it is not queued twice; the
        // same image at another size stays queued.
        if (running_)
            std::erase(missing, *running_);
        queue_ = std::move(missing);
    }
    wake_.notify_all();
}

const LoadedPicture* PictureCache::Find(std::size_t index, QSize* box) const
{
    for (const Held& held : held_) {
        if (held.Key.Index == index) {
            if (box)
                *box = held.Key.Box;
            // Points into held_, so it is valid only until the next SetWanted or Deliver.
            return &held.Picture;
        }
    }
    return nullptr;
}

void PictureCache::Deliver(const Wanted& key, LoadedPicture picture)
{
    if (std::find(wanted_.begin(), wanted_.end(), key) == wanted_.end())
        return;  // no longer wanted at this size
    std::erase_if(held_, [&](const Held& held) { return held.Key.Index == key.Index; });
    held_.push_back(Held{key, std::move(picture)});
    // Emitted after the picture is stored, so that a slot can call Find at once.
    emit Decoded(key.Index);
}

void PictureCache::Work()
{
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            return;
        const Wanted key = queue_.front();
        queue_.pop_front();
        running_ = key;
        // Unlocked while decoding, so that SetWanted need not wait for a slow picture.
        lock.unlock();
        LoadedPicture picture = load_(key.Index, key.Box);
        // Queued to the owner's thread; dropped by Qt if the owner is gone.
        QMetaObject::invokeMethod(
            this, [this, key, picture = std::move(picture)]() mutable { Deliver(key, std::move(picture)); },
            Qt::QueuedConnection);
        lock.lock();
        running_.reset();
    }
}

}  // namespace viewer
