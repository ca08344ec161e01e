#include "NameOrder.h"

namespace viewer {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

unsigned char Folded(char c)
{
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// The run of digits that starts at `at`, without its leading zeros; `at`
// moves past the run.
std::string_view NumberAt(std::string_view text, std::size_t& at)
{
    std::size_t end = at;
    while (end < text.size() && IsDigit(text[end]))
        ++end;
    std::size_t first = at;
    while (first + 1 < end && text[first] == '0')
        ++first;
    at = end;
    return text.substr(first, end - first);
}

// Below, at or above zero as `a` comes before, beside or after `b`, with case
// and leading zeros ignored.
int CompareNames(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            // Numbers of any length: the longer one is larger, else the digits decide.
            const std::string_view x = NumberAt(a, i);
            const std::string_view y = NumberAt(b, j);
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (const int order = x.compare(y); order != 0)
                return order;
            continue;
        }
        const unsigned char x = Folded(a[i++]);
        const unsigned char y = Folded(b[j++]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return int(i < a.size()) - int(j < b.size());
}

}  // namespace

bool NameBefore(std::string_view a, std::string_view b)
{
    if (const int order = CompareNames(a, b); order != 0)
        return order < 0;
    return a < b;
}

}  // namespace viewer
