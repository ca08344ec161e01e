#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace viewer {

// The order in which the show steps through the images.
//   Turn:    in list order, wrapping around.
//   Reverse: backwards through the list, wrapping around.
//   Random:  a random other image at each step; Previous walks back through
//            the images shown before.
//   Shuffle: a shuffled permutation of the list, starting at the current
//            image, walked through in a cycle.
enum class ShowOrder { Turn, Random, Shuffle, Reverse };

// The viewer's option settings, in the field order of the settings text.
// Exactly one of the four order fields is true.
struct ViewerSettings {
    bool AutoChange = true;
    bool Turn = true;
    bool Random = false;
    bool Shuffle = false;
    bool Reverse = false;
    bool FullScreen = false;
    bool operator==(const ViewerSettings&) const = default;
};

// The state of a viewer's slide show: the images, the current one, whether
// the show runs, automatic change, the order, each image's rotation, the
// custom show list and the view mode. Not thread-safe; the owner locks.
// With no images every image operation does nothing.
class SlideShow {
public:
    explicit SlideShow(std::vector<std::string> images, std::uint32_t randomSeed = std::random_device{}());

    const std::vector<std::string>& Images() const { return images_; }
    bool Empty() const { return images_.empty(); }
    // Indexes into Images(); only meaningful when not Empty().
    std::size_t CurrentIndex() const { return current_; }
    std::size_t PreviousIndex() const;
    std::size_t NextIndex() const;  // the image the next step shows

    // The image-list items: current, previous and next image names, in that
    // order (none without images).
    std::vector<std::string> CurrentPrevNextItems() const;

    void Next();
    void Previous();

    // Shows other images, from `first` (0 when out of range): rotations and
    // the custom show list start empty; running, auto change, order and view
    // mode stay.
    void ReplaceImages(std::vector<std::string> images, std::size_t first = 0);

    void Start() { running_ = true; }
    void Stop() { running_ = false; }
    bool Running() const { return running_; }
    void ToggleAutoChange() { autoChange_ = !autoChange_; }
    bool AutoChange() const { return autoChange_; }
    // True when the change timer should step: running, auto change on, images.
    bool ChangesAutomatically() const { return running_ && autoChange_ && !Empty(); }

    // Selecting an order (also the current one again) starts it afresh from
    // the current image: a new permutation for Shuffle, a new draw for Random.
    void SetOrder(ShowOrder order);
    ShowOrder Order() const { return order_; }

    // Rotation of the current image in quarter turns clockwise, 0..3.
    void RotateClockwise();
    void RotateCounterClockwise();
    void RotateToOriginal();
    int QuarterTurns() const;
    int QuarterTurnsOf(std::size_t index) const { return quarterTurns_.at(index); }

    // Appends the current image to the custom show list.
    void MarkCurrent();
    const std::vector<std::string>& CustomShowList() const { return customShowList_; }

    void SetFullScreen(bool value) { fullScreen_ = value; }
    bool FullScreen() const { return fullScreen_; }

    ViewerSettings Settings() const;

private:
    std::size_t DrawOtherImage();
    void MakeShuffledSequence();

    std::vector<std::string> images_;
    std::vector<int> quarterTurns_;
    std::vector<std::string> customShowList_;
    std::mt19937 random_;
    std::size_t current_ = 0;
    bool running_ = false;
    bool autoChange_ = true;
    bool fullScreen_ = false;
    ShowOrder order_ = ShowOrder::Turn;
    // Random: the image the next step shows, and the images shown before.
    std::size_t upcoming_ = 0;
    std::deque<std::size_t> history_;
    // Shuffle: the permutation and the current position in it.
    std::vector<std::size_t> sequence_;
    std::size_t position_ = 0;
};

}  // namespace viewer
