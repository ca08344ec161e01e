/*
 * Builds the list text in one pass, rejecting an item with a character 0 before anything is
 * returned and quoting just the items that need it.
 */
#include "ColonListWriter.h"

#include <stdexcept>

namespace viewer {

namespace {

bool IsBlank(char c)
{
    const auto code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

bool NeedsQuotes(const std::string& item)
{
    // The empty test comes first because front() on an empty string is undefined.
    if (item.empty() || item.front() == '"')
        return true;
    for (char c : item) {
        if (c == ':' || IsBlank(c))
            return true;
    }
    return false;
}

}  // namespace

std::string WriteColonListItem(const std::string& item)
{
    if (!NeedsQuotes(item))
        return item;
    std::string quoted = "\"";
    // For example, "Old Mill" with its quotes becomes """Old Mill""", while a"b needs no quotes
    // and never gets here.
    for (char c : item) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string WriteColonList(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].find('\0') != std::string::npos)
            throw std::invalid_argument("colon-list item " + std::to_string(i) +
                                        " holds a character 0, which would end the text");
        if (i > 0)
            text += ':';
        text += WriteColonListItem(items[i]);
    }
    return text;
}

}  // namespace viewer
