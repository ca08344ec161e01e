// The web remote's previews: JPEG at most 480 pixels on the long side, turned
// as shown; the resource's MessagePack form; made on the worker, the current
// picture first, and each made once per picture and turn.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <msgpack.hpp>
#include <mutex>

#include "PreviewMaker.h"

namespace viewer {
namespace {

using namespace std::chrono_literals;

// A picture as the loader would hand it over, in one flat colour: the tests look at its size and
// at whether it was encoded, not at what it shows.
LoadedPicture Picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return {LoadedPicture::Kind::Picture, image, QString()};
}

QSize SizeOf(const std::vector<std::uint8_t>& jpeg)
{
    // QBuffer reads through a pointer to `bytes`, and the reader through a pointer to `buffer`, so
    // both must live until the read is done.
    QByteArray bytes(reinterpret_cast<const char*>(jpeg.data()), static_cast<qsizetype>(jpeg.size()));
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "jpeg");
    // A failed read returns a null image, whose size is 0 by 0, so bytes that do not decode fail
    // the comparison instead of crashing.
    return reader.read().size();
}

TEST(PreviewMaker, APreviewIsAJpegOfAtMost480PixelsTurnedAsShown)
{
    // The long side is brought to 480 and an odd number of turns swaps the sides: 300x900 turned
    // once is 900x300, then 480x160. 100x50 is already within the limit and is not enlarged.
    const struct {
        int Width, Height, Turns;
        QSize Expected;
    } cases[] = {
        {1000, 500, 0, {480, 240}}, {1000, 500, 1, {240, 480}}, {1000, 500, 2, {480, 240}},
        {1000, 500, 3, {240, 480}}, {100, 50, 0, {100, 50}},    {300, 900, 1, {480, 160}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeOf(PreviewMaker::Encode(Picture(c.Width, c.Height), c.Turns)), c.Expected)
            << c.Width << "x" << c.Height << " turned " << c.Turns;
    // Without an image there is nothing to encode; the empty result is what Pack writes as nil,
    // like a preview that has no value at all.
    EXPECT_TRUE(PreviewMaker::Encode({LoadedPicture::Kind::Unreadable, QImage(), "corrupt"}, 0).empty());
    EXPECT_TRUE(PreviewMaker::Encode({LoadedPicture::Kind::Missing, QImage(), ""}, 0).empty());
}

TEST(PreviewMaker, TheResourceHoldsEachPicturesNameAndJpegOrNil)
{
    const std::vector<PreviewMaker::Wanted> wanted = {{0, "current.jpg", 0}, {1, "previous.png", 1}, {2, "next", 0}};
    const auto bytes =
        PreviewMaker::Pack(wanted, {std::vector<std::uint8_t>{1, 2}, std::nullopt, std::vector<std::uint8_t>{}});
    // The handle owns the memory of the unpacked objects, so it must outlive `root` and `entries`,
    // which only refer into it.
    const auto handle = msgpack::unpack(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const msgpack::object& root = handle.get();
    // Type and size stop the test when wrong, because `via` is a union and the lines below follow
    // its array pointer.
    ASSERT_EQ(root.type, msgpack::type::ARRAY);
    ASSERT_EQ(root.via.array.size, 3u);
    const msgpack::object* entries = root.via.array.ptr;
    EXPECT_EQ(entries[0].via.array.ptr[0].as<std::string>(), "current.jpg");
    ASSERT_EQ(entries[0].via.array.ptr[1].type, msgpack::type::BIN);
    EXPECT_EQ(entries[0].via.array.ptr[1].via.bin.size, 2u);
    EXPECT_EQ(entries[1].via.array.ptr[0].as<std::string>(), "previous.png");
    EXPECT_TRUE(entries[1].via.array.ptr[1].is_nil());
    EXPECT_TRUE(entries[2].via.array.ptr[1].is_nil()) << "an unreadable picture has no preview";
}

// Counts the loader's calls and keeps what was published.
struct Published {
    // Guards `values`, which the publishing callback fills while the test waits; `loads` is atomic
    // instead, as it is counted outside this lock.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::uint8_t>> values;
    std::atomic<int> loads{0};

    bool WaitFor(std::size_t count)
    {
        // `count` is the total since the start, not since this call, so later waits ask for 4 and
        // 5. Values that arrived earlier satisfy the predicate at once.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return values.size() >= count; });
    }
    // Which previews the n-th value holds.
    std::vector<bool> Held(std::size_t n)
    {
        // `n` counts from 0 and is not checked, so wait for at least n + 1 values first.
        std::lock_guard lock(mutex);
        const auto handle = msgpack::unpack(reinterpret_cast<const char*>(values[n].data()), values[n].size());
        std::vector<bool> held;
        for (std::uint32_t i = 0; i < handle.get().via.array.size; ++i)
            held.push_back(handle.get().via.array.ptr[i].via.array.ptr[1].type == msgpack::type::BIN);
        return held;
    }
};

TEST(PreviewMaker, TheCurrentPictureComesFirstAndNoPreviewIsMadeTwice)
{
    Published published;
    // Declared after `published`, and so destroyed before it, because both callbacks use it by
    // reference.
    PreviewMaker maker(
        [&](std::size_t, QSize box) {
            EXPECT_EQ(box, QSize(480, 480));
            ++published.loads;
            return Picture(800, 600);
        },
        [&](std::vector<std::uint8_t> value) {
            {
                // The lock ends before the notification, so the woken test does not run straight
                // into a held mutex.
                std::lock_guard lock(published.mutex);
                published.values.push_back(std::move(value));
            }
            published.changed.notify_all();
        });
    maker.Want({{1, "b", 0}, {0, "a", 0}, {2, "c", 0}});
    ASSERT_TRUE(published.WaitFor(2));
    EXPECT_EQ(published.Held(0), (std::vector<bool>{true, false, false})) << "the current picture alone first";
    EXPECT_EQ(published.Held(1), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(published.loads, 3);

    // One step on: the old current and next are made already; only the new next is.
    maker.Want({{2, "c", 0}, {1, "b", 0}, {3, "d", 0}});
    // The counts run on: this is the fourth value in all, and loads go from 3 to 4 because only
    // picture 3 had no preview.
    ASSERT_TRUE(published.WaitFor(4));
    EXPECT_EQ(published.Held(3), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(published.loads, 4);
    // A turned picture is another preview.
    maker.Want({{2, "c", 1}, {1, "b", 0}, {3, "d", 0}});
    // Picture 2 with turn 1 does not match its preview with turn 0, so it is loaded once more,
    // while 1 and 3 are reused.
    ASSERT_TRUE(published.WaitFor(5));
    EXPECT_EQ(published.loads, 5);
}

}  // namespace
}  // namespace viewer
