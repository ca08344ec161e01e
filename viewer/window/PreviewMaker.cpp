/*
 * Makes previews on a worker thread from wishes left by another thread. Want stores a wish and
 * wakes Work, which takes it, reuses what made_ holds, loads and encodes the rest, and publishes
 * the packed result. A newer wish overwrites one not yet taken, and stops the current round before
 * its next load. The lock covers the wish and the stop flag; loading, encoding and publishing run
 * without it, and made_ needs none because the worker alone touches it.
 */
#include "PreviewMaker.h"

#include <QBuffer>
#include <QImageWriter>
#include <QThread>
#include <QTransform>
#include <algorithm>
#include <msgpack.hpp>

namespace viewer {

namespace {

constexpr std::size_t kKeptPreviews = 6;  // the three on show and the three before them

}  // namespace

PreviewMaker::PreviewMaker(PictureCache::Loader load, Publish publish)
    : load_(std::move(load)), publish_(std::move(publish)), worker_([this] { Work(); })
{
}

// Waits for the worker, including a load already under way, so publish_ is not called once this
// returns.
PreviewMaker::~PreviewMaker()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void PreviewMaker::Want(std::vector<Wanted> wanted)
{
    {
        std::lock_guard lock(mutex_);
        wish_ = std::move(wanted);
    }
    wake_.notify_all();
}

std::vector<std::uint8_t> PreviewMaker::Encode(const LoadedPicture& picture, int quarterTurns)
{
    if (picture.What != LoadedPicture::Kind::Picture || picture.Image.isNull())
        return {};
    QImage image = picture.Image;
    // Shrinks, never enlarges, and comes before the turn so that fewer pixels are turned: 1600 ×
    // 1200 becomes 480 × 360, then 360 × 480 after a quarter turn.
    if (std::max(image.width(), image.height()) > kPreviewSide)
        image = image.scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (quarterTurns % 4 != 0)
        image = image.transformed(QTransform().rotate(90.0 * (quarterTurns % 4)));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32)))
        return {};
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> PreviewMaker::Pack(const std::vector<Wanted>& wanted,
                                             const std::vector<std::optional<std::vector<std::uint8_t>>>& jpegs)
{
    msgpack::sbuffer out;
    msgpack::packer<msgpack::sbuffer> packer(out);
    packer.pack_array(static_cast<std::uint32_t>(wanted.size()));
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        packer.pack_array(2);
        packer.pack(wanted[i].Name);
        // A preview not made yet (nullopt) and one that could not be made (empty) both become nil;
        // the entry itself stays, so positions keep their meaning.
        if (i < jpegs.size() && jpegs[i] && !jpegs[i]->empty()) {
            packer.pack_bin(static_cast<std::uint32_t>(jpegs[i]->size()));
            packer.pack_bin_body(reinterpret_cast<const char*>(jpegs[i]->data()),
                                 static_cast<std::uint32_t>(jpegs[i]->size()));
        } else {
            packer.pack_nil();
        }
    }
    return {reinterpret_cast<const std::uint8_t*>(out.data()),
            reinterpret_cast<const std::uint8_t*>(out.data()) + out.size()};
}

void PreviewMaker::Keep(const std::vector<Wanted>& wanted, std::pair<std::size_t, int> key,
                        const std::vector<std::uint8_t>& jpeg)
{
    // Room is made among the previews not on show.
    for (auto it = made_.begin(); it != made_.end() && made_.size() >= kKeptPreviews;) {
        // Goes in key order, lowest index first, and stops once there is room. With pictures 1 to
        // 6 kept and 6, 5 and 7 wanted, adding 7 drops 1.
        const bool onShow = std::any_of(wanted.begin(), wanted.end(), [&](const Wanted& w) {
            return std::pair(w.Index, w.QuarterTurns) == it->first;
        });
        it = onShow ? std::next(it) : made_.erase(it);
    }
    made_[key] = jpeg;
}

void PreviewMaker::Work()
{
    QThread::currentThread()->setPriority(QThread::LowPriority);
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || wish_; });
        if (stopping_)
            return;
        const std::vector<Wanted> wanted = std::move(*wish_);
        // A moved-from optional still holds a value; without the reset the wait would end at once
        // on an empty wish.
        wish_.reset();
        lock.unlock();

        std::vector<std::optional<std::vector<std::uint8_t>>> jpegs(wanted.size());
        auto lookUp = [&] {
            for (std::size_t i = 0; i < wanted.size(); ++i)
                if (auto it = made_.find({wanted[i].Index, wanted[i].QuarterTurns}); it != made_.end())
                    jpegs[i] = it->second;
        };
        lookUp();
        bool unpublished = true;
        bool replaced = false;
        for (std::size_t i = 0; i < wanted.size() && !replaced; ++i) {
            if (!jpegs[i]) {
                {
                    std::lock_guard check(mutex_);
                    replaced = stopping_ || wish_.has_value();  // a newer wish takes over
                }
                if (replaced)
                    break;
                const LoadedPicture picture = load_(wanted[i].Index, QSize(kPreviewSide, kPreviewSide));
                // An unreadable picture gives an empty preview, which is kept as well, so it is
                // not loaded again while it stays in made_.
                jpegs[i] = Encode(picture, wanted[i].QuarterTurns);
                Keep(wanted, {wanted[i].Index, wanted[i].QuarterTurns}, *jpegs[i]);
                unpublished = true;
            }
            if (i == 0 && unpublished) {  // the current picture first
                // With nothing made yet the wish is published twice: the current picture with two
                // nils, then all three. With all three at hand, once.
                publish_(Pack(wanted, jpegs));
                unpublished = false;
            }
        }
        if (unpublished && !replaced)
            publish_(Pack(wanted, jpegs));
        lock.lock();
    }
}

}  // namespace viewer
