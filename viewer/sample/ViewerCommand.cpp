/*
 * Parses lines of standard input into ViewerCommand values and holds the help text for them. The
 * line is split at blanks and the first word picks the form; the helpers then check the word
 * count, resolve names to their published spelling and convert switches and numbers. Each helper
 * raises std::invalid_argument on a bad word, so a command is returned only when its whole line
 * was valid. The two raw-text commands bypass the split words and cut their text from the line
 * itself.
 */
#include "ViewerCommand.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "ViewerContract.h"

namespace viewer {

namespace {

// The parameter is a copy that is changed in place. The lambda takes unsigned char because
// std::tolower is undefined for negative char values.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Splits at runs of whitespace, so leading, trailing and repeated blanks yield no empty words and
// a blank line yields an empty vector.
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
    // Both sides are lowered, so the contract's mixed-case spelling is matched whatever case was
    // typed. The constant is returned, not the input, which gives callers one spelling to compare.
    const std::string lower = Lower(given);
    if (lower == Lower(contract::kImageListResource) || lower == "image-list")
        return contract::kImageListResource;
    if (lower == Lower(contract::kSettingsResource) || lower == "settings")
        return contract::kSettingsResource;
    throw std::invalid_argument("unknown resource '" + given + "': use " + contract::kImageListResource +
                                " (image-list) or " + contract::kSettingsResource + " (settings)");
}

// The action's published name from its name in any letter case.
std::string ActionName(const std::string& given)
{
    const std::string lower = Lower(given);
    for (const char* action : contract::kActionNames)
        if (Lower(action) == lower)
            return action;
    throw std::invalid_argument("unknown action '" + given + "' (the fifteen viewer actions, such as NextImage)");
}

// A resource's or an action's full name.
std::string PublishedName(const std::string& given)
{
    // A miss in one list is no error yet: each exception is swallowed, and only when both lookups
    // fail does a message naming both choices go out. Resources are tried first, so their short
    // names win over an action of the same name.
    try {
        return ResourceName(given);
    } catch (const std::invalid_argument&) {
    }
    try {
        return ActionName(given);
    } catch (const std::invalid_argument&) {
    }
    throw std::invalid_argument("unknown resource or action '" + given + "': use " + contract::kImageListResource +
                                " (image-list), " + contract::kSettingsResource +
                                " (settings) or a viewer action such as NextImage");
}

// The help text repeats this limit as literal text, so the two must change together.
constexpr int kMaxStallMs = 60'000;

int StallMilliseconds(const std::string& given)
{
    int value = -1;
    const auto [end, error] = std::from_chars(given.data(), given.data() + given.size(), value);
    // The whole word has to be the number: "12ms" stops before its end, "-5" parses but is
    // negative, "60001" is over the limit, and a value too large for int sets the error. An empty
    // word or a leading "+" is refused by from_chars itself.
    if (error != std::errc() || end != given.data() + given.size() || value < 0 || value > kMaxStallMs)
        throw std::invalid_argument("stall: expected whole milliseconds from 0 to " + std::to_string(kMaxStallMs) +
                                    ", got '" + given + "'");
    return value;
}

// Maps two literal words to true and false. Unlike names, they are matched in exact case, so "ON"
// raises.
bool Switch(const std::string& command, const std::string& given, const char* yes, const char* no)
{
    if (given == yes)
        return true;
    if (given == no)
        return false;
    throw std::invalid_argument(command + ": expected '" + yes + "' or '" + no + "', got '" + given + "'");
}

// The count includes the command word, so "stall 500" has 2. It has to run before words[1] or
// words[2] is read, since those indexes are not checked.
void ExpectWords(const std::vector<std::string>& words, std::size_t count, const std::string& usage)
{
    if (words.size() != count)
        throw std::invalid_argument("usage: " + usage);
}

}  // namespace

ViewerCommand ParseViewerCommand(std::string line)
{
    // Without this, a line ending in CR LF would leave the carriage return at the end of the raw
    // text; for the other commands the split drops it anyway.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::vector<std::string> words = Words(line);
    if (words.empty())
        return {};

    ViewerCommand command;
    const std::string& word = words[0];
    if (word == "set-image-list" || word == "set-settings") {
        command.Command =
            word == "set-image-list" ? ViewerCommand::Kind::SetImageList : ViewerCommand::Kind::SetSettings;
        // Found by search because blanks may precede the command. In "  set-settings  x" the word
        // starts at 2 and ends at 14; the blank at 14 is skipped and the text is " x", second
        // blank included. With nothing after the word the text stays empty, and with a lone blank
        // substr starts at the line's end, which is valid and also empty.
        const std::size_t start = line.find(word);
        const std::size_t after = start + word.size();
        if (after < line.size())
            command.Text = line.substr(after + 1);  // skip the one separating character
        return command;
    }
    if (word == "publish") {
        ExpectWords(words, 3, "publish <resource or action> on|off");
        command.Command = ViewerCommand::Kind::Publish;
        command.Name = PublishedName(words[1]);
        command.On = Switch(word, words[2], "on", "off");
        return command;
    }
    if (word == "answer") {
        ExpectWords(words, 3, "answer <action> run|not-run");
        command.Command = ViewerCommand::Kind::Answer;
        command.Name = ActionName(words[1]);
        command.On = Switch(word, words[2], "run", "not-run");
        return command;
    }
    if (word == "stall") {
        ExpectWords(words, 2, "stall <milliseconds>");
        command.Command = ViewerCommand::Kind::Stall;
        command.Milliseconds = StallMilliseconds(words[1]);
        return command;
    }
    if (word == "connections") {
        ExpectWords(words, 2, "connections accept|refuse");
        command.Command = ViewerCommand::Kind::Connections;
        command.On = Switch(word, words[1], "accept", "refuse");
        return command;
    }
    // Commands without arguments. A further one needs a row here, a Kind, a case in
    // RunSampleViewerCommand and a line in the help.
    const std::pair<const char*, ViewerCommand::Kind> plain[] = {
        {"status", ViewerCommand::Kind::Status},
        {"shutdown", ViewerCommand::Kind::Shutdown},
        {"vanish", ViewerCommand::Kind::Vanish},
        {"help", ViewerCommand::Kind::Help},
        {"pairing-link", ViewerCommand::Kind::PairingLink},
        {"forget-phones", ViewerCommand::Kind::ForgetPhones},
    };
    for (const auto& [name, kind] : plain) {
        if (word == name) {
            // An extra word is refused, not ignored: "shutdown now" raises the usage message and
            // does not shut down.
            ExpectWords(words, 1, name);
            command.Command = kind;
            return command;
        }
    }
    throw std::invalid_argument("unknown command '" + word + "' (type help for the list)");
}

std::string SampleViewerCommandHelp()
{
    // Kept by hand beside the parser: command words, switch words and limits appear here as plain
    // text, and nothing checks that they agree.
    return "  set-image-list <text>     publish <text> as the image-list resource, exactly as given\n"
           "  set-settings <text>       publish <text> as the settings resource, exactly as given\n"
           "                            (the viewer's next change publishes its own texts again)\n"
           "  publish <resource> on|off publish or withdraw a resource: CurrentPrevNextImageListOkToSent\n"
           "                            (image-list) or SendMySettings (settings)\n"
           "  publish <action> on|off   publish or withdraw one of the fifteen actions, such as NextImage\n"
           "  answer <action> run|not-run\n"
           "                            run the action when asked, or answer that it did not run\n"
           "  stall <ms>                hold every action's reply back for <ms> milliseconds (0 to 60000;\n"
           "                            0 answers at once again)\n"
           "  connections accept|refuse accept or refuse profile connections from now on\n"
           "  status                    print the current image, the show and both resource texts\n"
           "  shutdown                  announce the shutdown to paired managers and exit 0\n"
           "  vanish                    exit 0 at once, without announcing anything\n"
           "  pairing-link              print a link with which one phone pairs with the web remote\n"
           "                            (\"pairing-link <link>\"; good once, for a few minutes)\n"
           "  forget-phones             forget every phone's key and close every web remote's link\n"
           "  help                      print this list\n";
}

}  // namespace viewer
