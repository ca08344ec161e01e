/*
 * Decides, from header text alone, whether a request names this machine by address, comes from its
 * own page and takes gzip, and cuts a target down to its path. DecideWebRequest in the header
 * checks the host first, then the path, and the origin only for a WebSocket handshake. The
 * functions keep no state and work on views into the caller's text, so a returned path lives only
 * as long as the target it was cut from.
 */
#include "WebRequestRules.h"

#include <algorithm>
#include <cctype>

namespace viewer::web {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHex(char c)
{
    // The cast matters: std::isxdigit is undefined for a negative char, which a header byte above
    // 127 can be.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool SameLetters(std::string_view a, std::string_view b)
{
    // Giving both ends makes a difference in length a mismatch, so "gzipped" does not equal
    // "gzip".
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// 1 to 5 digits, at most 65535.
bool IsPort(std::string_view text)
{
    // The limit of five digits also keeps the sum below at 99999 or less, so it cannot overflow.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), IsDigit))
        return false;
    unsigned value = 0;
    for (char c : text)
        value = value * 10 + static_cast<unsigned>(c - '0');
    return value <= 65535;
}

// Four numbers of 1 to 3 digits, each at most 255, joined by dots.
bool IsIpv4(std::string_view text)
{
    int parts = 0;
    while (parts < 4) {
        std::size_t digits = 0;
        unsigned value = 0;
        while (digits < text.size() && IsDigit(text[digits])) {
            value = value * 10 + static_cast<unsigned>(text[digits] - '0');
            ++digits;
        }
        // A long run of digits may wrap the unsigned value, but its digit count still refuses it.
        if (digits == 0 || digits > 3 || value > 255)
            return false;
        text.remove_prefix(digits);
        if (++parts < 4) {
            if (text.empty() || text.front() != '.')
                return false;
            text.remove_prefix(1);
        }
    }
    return text.empty();
}

// The inside of "[...]": hexadecimal digits, colons and the dots of an
// embedded IPv4 address, with at least two colons.
bool IsIpv6(std::string_view text)
{
    return text.size() >= 2 && text.size() <= 45 && std::count(text.begin(), text.end(), ':') >= 2 &&
           std::all_of(text.begin(), text.end(), [](char c) { return IsHex(c) || c == ':' || c == '.'; });
}

}  // namespace

std::string_view TargetPath(std::string_view target)
{
    // find gives npos, the largest value, for a missing mark, so min picks the earlier one:
    // "/app.js?v=1" is cut at 7, and a target with neither stays whole.
    return target.substr(0, std::min(target.find('?'), target.find('#')));
}

bool IsAddressHost(std::string_view host)
{
    if (host.empty())
        return false;
    if (host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos || !IsIpv6(host.substr(1, close - 1)))
            return false;
        const std::string_view rest = host.substr(close + 1);
        return rest.empty() || (rest.front() == ':' && IsPort(rest.substr(1)));
    }
    // An IPv6 address without brackets fails here: "::1" leaves ":1" as its port.
    const auto colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    if (colon != std::string_view::npos && !IsPort(host.substr(colon + 1)))
        return false;
    return IsIpv4(name) || SameLetters(name, "localhost");
}

bool IsOwnOrigin(std::string_view origin, std::string_view host)
{
    constexpr std::string_view kScheme = "http://";
    // The sizes are compared first, as substr throws when its start lies past the end of a short
    // origin.
    return origin.size() == kScheme.size() + host.size() && SameLetters(origin.substr(0, kScheme.size()), kScheme) &&
           SameLetters(origin.substr(kScheme.size()), host);
}

bool AcceptsGzip(std::string_view acceptEncoding)
{
    while (!acceptEncoding.empty()) {
        const auto comma = acceptEncoding.find(',');
        std::string_view entry = acceptEncoding.substr(0, comma);
        // Step past this entry before testing it, so that continue moves on and the loop ends.
        acceptEncoding = comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
        const auto semicolon = entry.find(';');
        if (!SameLetters(Trimmed(entry.substr(0, semicolon)), "gzip"))
            continue;
        if (semicolon == std::string_view::npos)
            return true;
        // "q=0", "q=0.0", "q=0.00" ... refuse it; any other weight takes it.
        std::string_view weight = Trimmed(entry.substr(semicolon + 1));
        if (weight.size() < 2 || (weight[0] != 'q' && weight[0] != 'Q') || weight[1] != '=')
            return true;
        weight.remove_prefix(2);
        const bool zero = !weight.empty() && weight[0] == '0' &&
                          (weight.size() == 1 || (weight[1] == '.' && std::all_of(weight.begin() + 2, weight.end(),
                                                                                  [](char c) { return c == '0'; })));
        // The first gzip entry decides: "br, gzip;q=0.5" skips br, leaves the weight "0.5" and
        // returns true.
        return !zero;
    }
    return false;
}

}  // namespace viewer::web
