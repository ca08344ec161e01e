/*
 * Turns one typed line into a ViewerCommand value and leaves running it to the caller. The line is
 * split at white space and its first word picks the command; the two text commands then go back to
 * the raw line, because splitting would lose the spacing of their text. Wrong input of any kind
 * leaves as std::invalid_argument with a message fit to show to the person typing, so a returned
 * command has passed its checks.
 */
#include "ViewerCommand.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "ViewerNames.h"

namespace viewer {

namespace {

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// The resource's full name from its full name in any letter case or from its
// short name.
std::string ResourceName(const std::string& given)
{
    const std::string lower = Lower(given);
    if (lower == Lower(std::string(kImageListResource)) || lower == "image-list")
        return std::string(kImageListResource);
    if (lower == Lower(std::string(kSettingsResource)) || lower == "settings")
        return std::string(kSettingsResource);
    throw std::invalid_argument("unknown resource '" + given + "': use " + std::string(kImageListResource) +
                                " (image-list) or " + std::string(kSettingsResource) + " (settings)");
}

bool Switch(const std::string& command, const std::string& given, const char* yes, const char* no)
{
    // Compared exactly, so "ON" is refused although resource names are taken in any letter case.
    if (given == yes)
        return true;
    if (given == no)
        return false;
    throw std::invalid_argument(command + ": expected '" + yes + "' or '" + no + "', got '" + given + "'");
}

void ExpectWords(const std::vector<std::string>& words, std::size_t count, const std::string& usage)
{
    if (words.size() != count)
        throw std::invalid_argument("usage: " + usage);
}

}  // namespace

ViewerCommand ParseViewerCommand(std::string line)
{
    // A line with Windows line ends still carries its '\r' after std::getline. Splitting would
    // drop it as white space, but the set commands copy the raw line and would publish it.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::vector<std::string> words = Words(line);
    // A blank line is no error: it gives a default command.
    if (words.empty())
        return {};

    ViewerCommand command;
    const std::string& word = words[0];
    if (word == "set-image-list" || word == "set-settings") {
        command.Command =
            word == "set-image-list" ? ViewerCommand::Kind::SetImageList : ViewerCommand::Kind::SetSettings;
        // Only white space can stand before the first word, so the first match is the command
        // itself, even when the text repeats it.
        const std::size_t start = line.find(word);
        const std::size_t after = start + word.size();
        // For "set-settings  a" with two spaces, after is 12 and the text starts at 13, so it is "
        // a" with the second space kept. With one trailing space and no text, substr starts at the
        // line's end and gives an empty string; with no space at all, Text stays untouched.
        if (after < line.size())
            command.Text = line.substr(after + 1);  // skip the one separating character
        return command;
    }
    if (word == "publish") {
        ExpectWords(words, 3, "publish <resource> on|off");
        command.Command = ViewerCommand::Kind::Publish;
        // Both helpers throw on a bad word, which discards the half-filled command.
        command.Resource = ResourceName(words[1]);
        command.On = Switch(word, words[2], "on", "off");
        return command;
    }
    if (word == "connections") {
        ExpectWords(words, 2, "connections accept|refuse");
        command.Command = ViewerCommand::Kind::Connections;
        command.On = Switch(word, words[1], "accept", "refuse");
        return command;
    }
    // Commands without arguments share one table, so a new one needs a row here and a line in the
    // help text.
    const std::pair<const char*, ViewerCommand::Kind> plain[] = {
        {"status", ViewerCommand::Kind::Status},
        {"shutdown", ViewerCommand::Kind::Shutdown},
        {"vanish", ViewerCommand::Kind::Vanish},
        {"help", ViewerCommand::Kind::Help},
    };
    for (const auto& [name, kind] : plain) {
        if (word == name) {
            ExpectWords(words, 1, name);
            command.Command = kind;
            return command;
        }
    }
    throw std::invalid_argument("unknown command '" + word + "' (type help for the list)");
}

std::string ViewerCommandHelp()
{
    return "  set-image-list <text>     publish <text> as the image-list resource, exactly as given\n"
           "  set-settings <text>       publish <text> as the settings resource, exactly as given\n"
           "                            (the viewer's next change publishes its own texts again)\n"
           "  publish <resource> on|off publish or withdraw a resource: CurrentPrevNextImageListOkToSent\n"
           "                            (image-list) or SendMySettings (settings)\n"
           "  connections accept|refuse accept or refuse profile connections from now on\n"
           "  status                    print the current image, the show and both resource texts\n"
           "  shutdown                  announce the shutdown to paired managers and exit 0\n"
           "  vanish                    exit 0 at once, without announcing anything\n"
           "  help                      print this list\n";
}

}  // namespace viewer
