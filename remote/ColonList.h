#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

// The items of one colon-list text, kept together: one buffer of their
// characters and where each item ends, so that reading a long text costs two
// allocations rather than one per item.
class ColonListItems {
public:
    std::size_t size() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::string_view operator[](std::size_t index) const
    {
        const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
        return std::string_view(chars_).substr(begin, ends_[index] - begin);
    }
    std::vector<std::string> ToStrings() const;
    // Items of the text that were not kept (see the bounded SplitColonList).
    std::size_t LeftOut() const { return leftOut_; }

private:
    friend ColonListItems SplitColonList(std::string_view text, std::size_t mostItems, std::size_t mostChars);
    std::string chars_;
    std::vector<std::size_t> ends_;
    std::size_t leftOut_ = 0;
};

// Splits the viewer's colon-list text into its items, in order.
//
// - Items are separated by ':' and by blanks (characters 1 to 32); blanks
//   around a separator do not count. A character 0 ends the text.
// - An empty text, or one of blanks only, has no items.
// - An item that starts with '"' is quoted: it runs to the next '"' that is
//   not one of a doubled pair, holds ':' and blanks, and "" inside it stands
//   for one '"'. Without a closing quote it runs to the end of the text. A
//   character right after the closing quote begins a new item.
// - Any other item runs to the next blank, ':' or the end; it may be empty
//   (two ':' in a row, or a leading ':'), and a '"' inside it is ordinary.
// - A ':' as the very last character adds an empty last item; a ':' followed
//   only by blanks adds none.
ColonListItems SplitColonList(std::string_view text);

// The same, keeping the first items only: at most `mostItems` of them, and
// no item that would take their characters past `mostChars`; the items after
// the first one not kept are only counted (LeftOut). Memory stays within the
// bounds whatever the text holds.
ColonListItems SplitColonList(std::string_view text, std::size_t mostItems, std::size_t mostChars);

// The line shown after the items kept of a list, saying how many were left
// out: "(3 more items not shown)".
std::string LeftOutLine(std::size_t leftOut);

}  // namespace remote
