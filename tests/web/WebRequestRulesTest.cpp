// What the web gateway answers, decided from a request's parts: tables of cases.

#include <gtest/gtest.h>

#include <string>

#include "WebRequestRules.h"

namespace viewer::web {
namespace {

// Checks the gateway's request rules as pure functions: text goes in, a verdict comes out, and no
// server or socket is needed. The first three tests pin down the host, origin and encoding checks
// separately; the last runs whole requests through DecideWebRequest, where host, origin, method
// and path combine into one answer. The tests share no state, so a new rule usually means a new
// row in a table.
TEST(WebRequestRules, OnlyAnAddressOrLocalhostIsAHost)
{
    // The rows sit on the edges: port 65535 passes and 65536 fails, an octet of 256 fails, and a
    // colon with no port after it fails.
    const struct {
        const char* Host;
        bool Taken;
    } cases[] = {
        {"192.168.1.20:47160", true},  {"192.168.1.20", true},         {"127.0.0.1:1", true},
        {"10.0.0.1:65535", true},      {"localhost:47160", true},      {"LocalHost", true},
        {"[fe80::1]:47160", true},     {"[::ffff:192.168.1.2]", true}, {"", false},
        {"viewer.local:47160", false},  // a name could be rebound to this address by another site
        {"evil.example", false},       {"192.168.1.256:47160", false}, {"192.168.1:47160", false},
        {"192.168.1.2.3", false},      {"1922.168.1.2", false},        {"192.168.1.20:", false},
        {"192.168.1.20:65536", false}, {"192.168.1.20:4716x", false},  {"[fe80::1", false},
        {"[zz::1]:1", false},          {"[fe80::1]x", false},          {"localhost.evil.example", false},
    };
    // EXPECT_EQ carries on after a mismatch, so one run reports each wrong row, named by its host
    // text.
    for (const auto& c : cases)
        EXPECT_EQ(IsAddressHost(c.Host), c.Taken) << c.Host;
}

TEST(WebRequestRules, AnOriginMustBeThePagesOwn)
{
    EXPECT_TRUE(IsOwnOrigin("http://192.168.1.20:47160", "192.168.1.20:47160"));
    EXPECT_TRUE(IsOwnOrigin("HTTP://LOCALHOST:1", "localhost:1"));
    // Same host and port, but the scheme counts too: only http matches here.
    EXPECT_FALSE(IsOwnOrigin("https://192.168.1.20:47160", "192.168.1.20:47160"));
    EXPECT_FALSE(IsOwnOrigin("http://192.168.1.20:47161", "192.168.1.20:47160"));
    EXPECT_FALSE(IsOwnOrigin("http://evil.example", "192.168.1.20:47160"));
    // Browsers send the literal text "null" for an opaque origin, such as a sandboxed frame.
    EXPECT_FALSE(IsOwnOrigin("null", "192.168.1.20:47160"));
    // Two empty texts are equal, yet equality alone must not make an origin the page's own.
    EXPECT_FALSE(IsOwnOrigin("", ""));
}

TEST(WebRequestRules, GzipIsTakenUnlessRefused)
{
    // A weight of zero refuses gzip however it is spelled (0 or 0.000), while 0.001 still accepts
    // it. The coding name must match whole, in any letter case.
    const struct {
        const char* Header;
        bool Taken;
    } cases[] = {
        {"gzip, deflate, br", true},
        {"br;q=1.0, GZIP;q=0.5", true},
        {" gzip ", true},
        {"gzip;q=0.001", true},
        {"gzip;level=1", true},
        {"", false},
        {"deflate", false},
        {"gzip;q=0", false},
        {"gzip;q=0.000", false},
        {"x-gzip", false},
        {"gzipped", false},
        {",,,", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AcceptsGzip(c.Header), c.Taken) << c.Header;
}

TEST(WebRequestRules, EachRequestGetsItsAnswer)
{
    // Knows bare paths only, so "/app.js?v=2" and "/app.js#x" count as assets only if the query or
    // fragment is cut off before this is asked.
    auto isAsset = [](std::string_view path) { return path == "/" || path == "/app.js"; };
    const std::string host = "192.168.1.20:47160";
    // An upgrade to /tether passes with no origin or with the page's own; a foreign one gives
    // WrongOrigin. POST is refused there even with the upgrade asked.
    const struct {
        WebRequest Request;
        WebAnswer Answer;
    } cases[] = {
        {{"GET", "/", host, std::nullopt, false}, WebAnswer::Asset},
        {{"HEAD", "/app.js?v=2", host, std::nullopt, false}, WebAnswer::Asset},
        {{"GET", "/app.js#x", host, std::nullopt, false}, WebAnswer::Asset},
        {{"POST", "/", host, std::nullopt, false}, WebAnswer::MethodNotAllowed},
        {{"GET", "/../etc/passwd", host, std::nullopt, false}, WebAnswer::NotFound},
        {{"GET", "/tether", host, std::nullopt, false}, WebAnswer::NotFound},  // no upgrade asked
        {{"GET", "/tether", host, std::nullopt, true}, WebAnswer::WebSocket},
        {{"GET", "/tether", host, std::string_view("http://192.168.1.20:47160"), true}, WebAnswer::WebSocket},
        {{"GET", "/tether", host, std::string_view("http://evil.example"), true}, WebAnswer::WrongOrigin},
        {{"POST", "/tether", host, std::nullopt, true}, WebAnswer::MethodNotAllowed},
        {{"GET", "/", "evil.example", std::nullopt, false}, WebAnswer::WrongHost},
        {{"GET", "/tether", "", std::nullopt, true}, WebAnswer::WrongHost},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecideWebRequest(c.Request, isAsset), c.Answer)
            << c.Request.Method << " " << c.Request.Target << " host " << c.Request.Host;
}

}  // namespace
}  // namespace viewer::web
