/*
 * Steps a slide show through a list of images by index, in one of four orders, and keeps rotations
 * and marked names beside it. PreviousIndex and NextIndex only look; Next and Previous make the
 * move and update the order's own state: position_ in sequence_ for Shuffle, history_ and
 * upcoming_ for Random. SetOrder rebuilds that state around current_, so a change of the list has
 * to end with it, as in ReplaceImages.
 */
#include "SlideShow.h"

#include <algorithm>
#include <numeric>

namespace viewer {

namespace {

// How far back Previous can walk in Random order.
constexpr std::size_t kRandomHistoryLimit = 100;

}  // namespace

// images_ is declared before quarterTurns_, so it already holds the moved list when its size is
// read. No SetOrder call is needed because the default order, Turn, uses neither sequence_ nor
// upcoming_.
SlideShow::SlideShow(std::vector<std::string> images, std::uint32_t randomSeed)
    : images_(std::move(images)), quarterTurns_(images_.size(), 0), random_(randomSeed)
{
}

std::size_t SlideShow::PreviousIndex() const
{
    const std::size_t n = images_.size();
    if (n == 0)
        return 0;
    switch (order_) {
        case ShowOrder::Turn:
            // Adding n before subtracting keeps the unsigned index from wrapping below zero: with
            // n = 5 and current_ = 0 this gives 4.
            return (current_ + n - 1) % n;
        case ShowOrder::Reverse:
            return (current_ + 1) % n;
        case ShowOrder::Shuffle:
            return sequence_[(position_ + n - 1) % n];
        case ShowOrder::Random:
            return history_.empty() ? current_ : history_.back();
    }
    return current_;
}

std::size_t SlideShow::NextIndex() const
{
    const std::size_t n = images_.size();
    if (n == 0)
        return 0;
    switch (order_) {
        case ShowOrder::Turn:
            return (current_ + 1) % n;
        case ShowOrder::Reverse:
            return (current_ + n - 1) % n;
        case ShowOrder::Shuffle:
            return sequence_[(position_ + 1) % n];
        case ShowOrder::Random:
            // The draw is made beforehand and kept, so the image announced here is the one Next
            // then shows.
            return upcoming_;
    }
    return current_;
}

std::vector<std::string> SlideShow::CurrentPrevNextItems() const
{
    if (Empty())
        return {};
    return {images_[current_], images_[PreviousIndex()], images_[NextIndex()]};
}

void SlideShow::Next()
{
    if (Empty())
        return;
    const std::size_t n = images_.size();
    switch (order_) {
        case ShowOrder::Turn:
        case ShowOrder::Reverse:
            current_ = NextIndex();
            break;
        case ShowOrder::Shuffle:
            position_ = (position_ + 1) % n;
            current_ = sequence_[position_];
            break;
        case ShowOrder::Random:
            history_.push_back(current_);
            if (history_.size() > kRandomHistoryLimit)
                history_.pop_front();
            current_ = upcoming_;
            upcoming_ = DrawOtherImage();
            break;
    }
}

void SlideShow::Previous()
{
    if (Empty())
        return;
    const std::size_t n = images_.size();
    switch (order_) {
        case ShowOrder::Turn:
        case ShowOrder::Reverse:
            current_ = PreviousIndex();
            break;
        case ShowOrder::Shuffle:
            position_ = (position_ + n - 1) % n;
            current_ = sequence_[position_];
            break;
        case ShowOrder::Random:
            if (history_.empty())
                break;  // nothing shown before: stay
            // The image being left becomes the upcoming one, so Next returns to it: going from 4
            // to 7 and back leaves current_ at 4 and upcoming_ at 7.
            upcoming_ = current_;
            current_ = history_.back();
            history_.pop_back();
            break;
    }
}

void SlideShow::ReplaceImages(std::vector<std::string> images, std::size_t first)
{
    images_ = std::move(images);
    quarterTurns_.assign(images_.size(), 0);
    customShowList_.clear();
    current_ = first < images_.size() ? first : 0;
    // Old history_ and sequence_ entries index the replaced list, so they are rebuilt once
    // current_ is valid.
    SetOrder(order_);
}

void SlideShow::SetOrder(ShowOrder order)
{
    order_ = order;
    history_.clear();
    sequence_.clear();
    position_ = 0;
    if (Empty())
        return;
    if (order == ShowOrder::Random)
        upcoming_ = DrawOtherImage();
    if (order == ShowOrder::Shuffle)
        MakeShuffledSequence();
}

void SlideShow::RotateClockwise()
{
    if (!Empty())
        quarterTurns_[current_] = (quarterTurns_[current_] + 1) % 4;
}

void SlideShow::RotateCounterClockwise()
{
    // Three clockwise quarter turns equal one the other way and keep the value in 0..3: 0 becomes
    // 3.
    if (!Empty())
        quarterTurns_[current_] = (quarterTurns_[current_] + 3) % 4;
}

void SlideShow::RotateToOriginal()
{
    if (!Empty())
        quarterTurns_[current_] = 0;
}

int SlideShow::QuarterTurns() const
{
    return Empty() ? 0 : quarterTurns_[current_];
}

void SlideShow::MarkCurrent()
{
    if (!Empty())
        customShowList_.push_back(images_[current_]);
}

ViewerSettings SlideShow::Settings() const
{
    return ViewerSettings{
        .AutoChange = autoChange_,
        .Turn = order_ == ShowOrder::Turn,
        .Random = order_ == ShowOrder::Random,
        .Shuffle = order_ == ShowOrder::Shuffle,
        .Reverse = order_ == ShowOrder::Reverse,
        .FullScreen = fullScreen_,
    };
}

std::size_t SlideShow::DrawOtherImage()
{
    const std::size_t n = images_.size();
    // A range ending at n - 2 needs at least two images; a lone image follows itself.
    if (n < 2)
        return current_;
    // Draw from the n - 1 other images and skip over the current one.
    std::uniform_int_distribution<std::size_t> pick(0, n - 2);
    const std::size_t drawn = pick(random_);
    // With n = 5 and current_ = 2, the draws 0..3 become 0, 1, 3 and 4, each equally likely.
    return drawn >= current_ ? drawn + 1 : drawn;
}

void SlideShow::MakeShuffledSequence()
{
    sequence_.resize(images_.size());
    std::iota(sequence_.begin(), sequence_.end(), std::size_t{0});
    std::shuffle(sequence_.begin(), sequence_.end(), random_);
    // Start the walk at the current image.
    std::iter_swap(sequence_.begin(), std::find(sequence_.begin(), sequence_.end(), current_));
    position_ = 0;
}

}  // namespace viewer
