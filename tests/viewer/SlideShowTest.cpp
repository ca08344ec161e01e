/*
 * Drives a slide show step by step, with no timer or network, and checks where it stands after
 * each call. Most tests use the same five images, so an index can be read as a letter: 0 is a, 4
 * is e. Seeds are fixed, which makes the random orders repeatable. The central rule is that the
 * predicted next and previous images agree with what stepping really does, in all four orders.
 */
#include "SlideShow.h"

#include <gtest/gtest.h>

#include <set>

namespace viewer {
namespace {

using Items = std::vector<std::string>;

const Items kFive = {"a", "b", "c", "d", "e"};

// Records the index after each step, so the starting image is not in the result unless the walk
// returns to it.
std::vector<std::size_t> Walk(SlideShow& show, int steps)
{
    std::vector<std::size_t> seen;
    for (int i = 0; i < steps; ++i) {
        show.Next();
        seen.push_back(show.CurrentIndex());
    }
    return seen;
}

TEST(SlideShow, StartsOnTheFirstImageStoppedInTurnOrderWithAutoChange)
{
    SlideShow show(kFive, 1);
    EXPECT_EQ(show.CurrentIndex(), 0u);
    EXPECT_FALSE(show.Running());
    EXPECT_TRUE(show.AutoChange());
    EXPECT_FALSE(show.FullScreen());
    EXPECT_EQ(show.Order(), ShowOrder::Turn);
    // Current, previous, next: from a, the previous image wraps round to e.
    EXPECT_EQ(show.CurrentPrevNextItems(), (Items{"a", "e", "b"}));
}

TEST(SlideShow, OtherImagesKeepTheShowsStateButNotTurnsOrMarks)
{
    SlideShow show(kFive, 1);
    show.Start();
    show.SetFullScreen(true);
    show.RotateClockwise();
    show.MarkCurrent();
    show.SetOrder(ShowOrder::Shuffle);
    // Both the images and the position are replaced; the index 2 selects z.
    show.ReplaceImages({"x", "y", "z"}, 2);
    EXPECT_EQ(show.CurrentIndex(), 2u);
    EXPECT_TRUE(show.Running());
    EXPECT_TRUE(show.FullScreen());
    EXPECT_EQ(show.Order(), ShowOrder::Shuffle);
    EXPECT_EQ(show.QuarterTurns(), 0);
    EXPECT_TRUE(show.CustomShowList().empty());
    std::set<std::size_t> seen;  // the new shuffle walks the new images
    for (std::size_t index : Walk(show, 3))
        seen.insert(index);
    EXPECT_EQ(seen, (std::set<std::size_t>{0, 1, 2}));

    // With a single image, index 7 falls back to 0, and the image is its own previous and next.
    show.ReplaceImages({"p"}, 7);  // out of range: the first
    EXPECT_EQ(show.CurrentPrevNextItems(), (Items{"p", "p", "p"}));
    show.ReplaceImages({});
    EXPECT_TRUE(show.CurrentPrevNextItems().empty());
}

TEST(SlideShow, TurnAndReverseWrapAround)
{
    SlideShow show(kFive, 1);
    // Six steps over five images: the fifth wraps from 4 to 0 and the sixth reaches 1. The two
    // steps back then go 1, 0, 4.
    EXPECT_EQ(Walk(show, 6), (std::vector<std::size_t>{1, 2, 3, 4, 0, 1}));
    show.Previous();
    show.Previous();
    EXPECT_EQ(show.CurrentIndex(), 4u);

    show.SetOrder(ShowOrder::Reverse);
    // Reversed from e (4), next is d (3), and previous wraps round to a (0).
    EXPECT_EQ(show.CurrentPrevNextItems(), (Items{"e", "a", "d"}));
    EXPECT_EQ(Walk(show, 5), (std::vector<std::size_t>{3, 2, 1, 0, 4}));
}

TEST(SlideShow, ShuffleWalksAPermutationFromTheCurrentImage)
{
    for (std::uint32_t seed : {1u, 2u, 3u, 42u}) {
        SlideShow show(kFive, seed);
        show.Next();
        show.Next();  // current: c
        show.SetOrder(ShowOrder::Shuffle);
        const auto walk = Walk(show, 5);
        // Five different indexes in five steps mean that no image repeats within a cycle.
        EXPECT_EQ(std::set<std::size_t>(walk.begin(), walk.end()).size(), 5u) << "seed " << seed;
        EXPECT_EQ(walk.back(), 2u) << "a whole cycle ends on the image it started from";
    }
}

TEST(SlideShow, RandomStepsToAnotherImageAndPreviousWalksBack)
{
    SlideShow show(kFive, 7);
    show.SetOrder(ShowOrder::Random);
    show.Previous();  // nothing shown before: stays
    EXPECT_EQ(show.CurrentIndex(), 0u);

    std::vector<std::size_t> shown = {show.CurrentIndex()};
    for (int i = 0; i < 50; ++i) {
        show.Next();
        // Compared with the image just left: a random step may return to an earlier image but must
        // not stay put.
        EXPECT_NE(show.CurrentIndex(), shown.back());
        shown.push_back(show.CurrentIndex());
    }
    EXPECT_GT(std::set<std::size_t>(shown.begin(), shown.end()).size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // Drops the current image, so the last entry left is the one Previous has to reach.
        shown.pop_back();
        show.Previous();
        EXPECT_EQ(show.CurrentIndex(), shown.back());
    }
}

// In every order the image-list items agree with the steps: the next item is
// where Next goes, the previous item is where it came from, and Previous
// undoes Next.
TEST(SlideShow, ItemsAgreeWithTheStepsInEveryOrder)
{
    for (ShowOrder order : {ShowOrder::Turn, ShowOrder::Random, ShowOrder::Shuffle, ShowOrder::Reverse}) {
        for (std::uint32_t seed : {1u, 5u, 9u}) {
            SlideShow show(kFive, seed);
            show.SetOrder(order);
            for (int step = 0; step < 12; ++step) {
                const std::size_t before = show.CurrentIndex();
                // Asked before the step, so even in Random order the next image must already be
                // settled when Next is called.
                const std::size_t predicted = show.NextIndex();
                show.Next();
                ASSERT_EQ(show.CurrentIndex(), predicted) << "order " << int(order) << " seed " << seed;
                ASSERT_EQ(show.PreviousIndex(), before);
                EXPECT_EQ(show.CurrentPrevNextItems(),
                          (Items{kFive[show.CurrentIndex()], kFive[before], kFive[show.NextIndex()]}));
            }
            const std::size_t here = show.CurrentIndex();
            const std::size_t previous = show.PreviousIndex();
            show.Previous();
            EXPECT_EQ(show.CurrentIndex(), previous);
            // Going back and forward again must lead to the same image, so Previous must not cause
            // a new random choice.
            show.Next();
            EXPECT_EQ(show.CurrentIndex(), here);
        }
    }
}

TEST(SlideShow, OneImageAndNoImages)
{
    for (ShowOrder order : {ShowOrder::Turn, ShowOrder::Random, ShowOrder::Shuffle, ShowOrder::Reverse}) {
        SlideShow one({"only"}, 3);
        one.SetOrder(order);
        one.Next();
        one.Previous();
        EXPECT_EQ(one.CurrentPrevNextItems(), (Items{"only", "only", "only"}));

        SlideShow none({}, 3);
        none.SetOrder(order);
        none.Next();
        none.Previous();
        none.RotateClockwise();
        none.MarkCurrent();
        none.Start();
        EXPECT_TRUE(none.CurrentPrevNextItems().empty());
        EXPECT_TRUE(none.CustomShowList().empty());
        // Start was called and automatic change is on by default, but without images there is
        // nothing to change.
        EXPECT_FALSE(none.ChangesAutomatically());
    }
}

TEST(SlideShow, RotationIsKeptPerImageInQuarterTurns)
{
    SlideShow show(kFive, 1);
    show.RotateCounterClockwise();
    // Turns are counted clockwise from 0 to 3, so one turn back from 0 gives 3. Two clockwise
    // turns then make 5, which wraps to 1.
    EXPECT_EQ(show.QuarterTurns(), 3);
    show.RotateClockwise();
    show.RotateClockwise();
    EXPECT_EQ(show.QuarterTurns(), 1);
    show.Next();
    EXPECT_EQ(show.QuarterTurns(), 0);
    show.RotateClockwise();
    show.RotateClockwise();
    show.RotateClockwise();
    show.RotateClockwise();
    EXPECT_EQ(show.QuarterTurns(), 0) << "four clockwise turns come full circle";
    show.RotateClockwise();
    show.RotateToOriginal();
    EXPECT_EQ(show.QuarterTurns(), 0);
    EXPECT_EQ(show.QuarterTurnsOf(0), 1) << "the first image keeps its own rotation";
}

TEST(SlideShow, MarkAppendsTheCurrentImageToTheCustomShowList)
{
    SlideShow show(kFive, 1);
    show.MarkCurrent();
    show.Next();
    show.Next();
    show.MarkCurrent();
    show.MarkCurrent();
    // The list keeps the order of marking and its duplicates: c was marked twice and appears
    // twice.
    EXPECT_EQ(show.CustomShowList(), (Items{"a", "c", "c"}));
}

TEST(SlideShow, ChangesAutomaticallyOnlyWhileRunningWithAutoChange)
{
    SlideShow show(kFive, 1);
    EXPECT_FALSE(show.ChangesAutomatically());
    show.Start();
    EXPECT_TRUE(show.ChangesAutomatically());
    show.ToggleAutoChange();
    EXPECT_FALSE(show.ChangesAutomatically());
    show.ToggleAutoChange();
    // Automatic change is on again at this point, so the result below depends on Stop alone.
    show.Stop();
    EXPECT_FALSE(show.ChangesAutomatically());
}

}  // namespace
}  // namespace viewer
