#include "NameOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace viewer {
namespace {

TEST(NameOrder, PairsOfNames)
{
    const struct {
        const char* First;
        const char* Second;
    } kCases[] = {
        {"photo 2.jpg", "photo 10.jpg"},  // numbers by value
        {"img9", "img10"},
        {"a.png", "B.png"},  // letter case ignored
        {"B.png", "c.png"},
        {"x7b", "X007C"},  // leading zeros ignored
        {"v1.9", "v1.10"},
        {"a", "a1"},  // a shorter name first
        {"9z", "10a"},
        {"99999999999999999999999.png", "100000000000000000000000.png"},  // beyond 64 bits
        {"A photo.png", "a.png"},                                         // a blank before '.'
        {"A.png", "a.png"},                                               // equal but for case: by bytes
        {"x007.png", "x7.png"},                                           // equal but for zeros: by bytes
        {"0", "00"},
    };
    for (const auto& names : kCases) {
        EXPECT_TRUE(NameBefore(names.First, names.Second)) << names.First << " before " << names.Second;
        EXPECT_FALSE(NameBefore(names.Second, names.First)) << names.Second << " not before " << names.First;
    }
    EXPECT_FALSE(NameBefore("same.png", "same.png"));
}

TEST(NameOrder, SortsAFolderAsPeopleExpect)
{
    std::vector<std::string> names = {"Slide 10.png", "slide 9.png", "Slide 1.png", "notes.txt",
                                      "IMG_0100.jpg", "img_099.jpg", "Zebra.png",   "apple.png"};
    std::sort(names.begin(), names.end(), NameBefore);
    EXPECT_EQ(names, (std::vector<std::string>{"apple.png", "img_099.jpg", "IMG_0100.jpg", "notes.txt", "Slide 1.png",
                                               "slide 9.png", "Slide 10.png", "Zebra.png"}));
}

}  // namespace
}  // namespace viewer
