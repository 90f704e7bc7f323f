// What the gallery lets through before a request is served: the Host header,
// the origin, the token, and the pictures a request may name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_hub.h"
#include "request_guard.h"

namespace {

using lmr_gallery::CheckRequest;
using lmr_gallery::GuardConfig;
using lmr_gallery::RequestFacts;

// Status 0 means the request goes on to be served, and 403 that it is refused with a reason. The
// table runs under one config, and the two checks after it reuse that config with loopback
// switched off.
TEST(GalleryGuard, OnlyThisServersHostAndOriginWithTheTokenGetThrough) {
    GuardConfig config;
    config.token = std::string(64, 'a');
    config.host = "127.0.0.1";
    config.nPort = 41234;
    const std::string host = "127.0.0.1:41234";
    const std::string token = config.token;
    struct Case {
        const char* what;
        RequestFacts facts;
        int status;
    };
    // The facts in a row are, in order, the path, the Host header, the origin, the fetch site and
    // the token; an empty string stands for one that was not sent. The page "/" passes without a
    // token but is still refused under another host name, so the Host check covers it too.
    const std::vector<Case> cases = {
        {"the page", {"/", host, "", "", ""}, 0},
        {"data with the token", {"/api/state", host, "", "same-origin", token}, 0},
        {"localhost names the loopback server too",
         {"/api/state", "localhost:41234", "", "", token},
         0},
        {"its own origin", {"/api/take", host, "http://" + host, "same-origin", token}, 0},
        {"no token", {"/api/state", host, "", "", ""}, 403},
        {"a token one letter short", {"/api/state", host, "", "", token.substr(1)}, 403},
        {"a longer token", {"/api/state", host, "", "", token + "a"}, 403},
        {"another token", {"/api/state", host, "", "", std::string(64, 'b')}, 403},
        {"a name that resolves here", {"/api/state", "attacker.example:41234", "", "", token}, 403},
        {"the page under another name", {"/", "attacker.example:41234", "", "", ""}, 403},
        {"another port", {"/api/state", "127.0.0.1:80", "", "", token}, 403},
        {"no Host", {"/api/state", "", "", "", token}, 403},
        {"another origin", {"/api/take", host, "http://attacker.example", "", token}, 403},
        {"a cross-site fetch", {"/api/take", host, "", "cross-site", token}, 403},
        {"a same-site fetch from another port", {"/api/take", host, "", "same-site", token}, 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const lmr_gallery::Verdict v = CheckRequest(config, c.facts);
        EXPECT_EQ(v.nStatus, c.status) << v.reason;
        if (c.status != 0) {
            EXPECT_FALSE(v.reason.empty());
        }
    }
    // With loopback off, "localhost" no longer stands for this server: the right port 41234 does
    // not help, and only the configured address passes.
    config.bLoopback = false;
    config.host = "192.168.1.5";
    EXPECT_EQ(CheckRequest(config, {"/", "localhost:41234", "", "", ""}).nStatus, 403);
    EXPECT_EQ(CheckRequest(config, {"/", "192.168.1.5:41234", "", "", ""}).nStatus, 0);
}

TEST(GalleryGuard, TokensAreLongAndNew) {
    const std::string a = lmr_gallery::NewToken(), b = lmr_gallery::NewToken();
    EXPECT_EQ(a.size(), 64u);
    // A result of npos means no character falls outside the lowercase hex digits; 64 of them can
    // hold 256 bits.
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(GalleryGuard, ARequestNamesPicturesByNumberOnly) {
    std::vector<int> got;
    std::string why;
    // 32767 is the highest number accepted; the list below refuses its neighbour 32768, and 0 at
    // the other end.
    ASSERT_TRUE(lmr_gallery::ParsePictureList("1,3,32767", got, why)) << why;
    EXPECT_EQ(got, (std::vector<int>{1, 3, 32767}));
    // Several of these begin with a valid number, such as "1 2", "1;2" and "2/../3", so a parser
    // that stopped at the first odd character would wrongly accept them.
    for (const char* bad : {"", "0", "32768", "1,,2", "1,", "-1", "../../etc/passwd", "1 2", "1;2",
                            "0x10", "123456", "2/../3"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(lmr_gallery::ParsePictureList(bad, got, why));
        EXPECT_FALSE(why.empty());
    }
}

TEST(GalleryEvents, AListenerGetsWhatCameAfterItsLastAndKnowsWhenItFellBehind) {
    lmr_gallery::EventHub hub;
    // The position is taken before anything is published, so both events count as new to this
    // listener.
    uint64_t seen = hub.Last();
    hub.Publish("{\"n\":1}");
    hub.Publish("{\"n\":2}");
    std::vector<std::string> got;
    ASSERT_TRUE(hub.Wait(seen, got, 0));
    EXPECT_EQ(got, (std::vector<std::string>{"{\"n\":1}", "{\"n\":2}"}));
    got.clear();
    // The first Wait moved seen past both events. True with an empty list means that the hub is
    // open and has nothing new.
    ASSERT_TRUE(hub.Wait(seen, got, 0));
    EXPECT_TRUE(got.empty());
    // A listener so far behind that events were dropped is told to start over.
    uint64_t old = seen;
    // 3000 events are more than the hub keeps for a listener that does not read.
    for (int i = 0; i < 3000; ++i) hub.Publish("{}");
    ASSERT_TRUE(hub.Wait(old, got, 0));
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "{\"type\":\"resync\"}");
    // The resync also moves the listener to the newest event, so the next Wait brings only what is
    // published later.
    EXPECT_EQ(old, hub.Last());
    // What came before the close is still delivered, then the hub says it closed.
    hub.Publish("{\"last\":1}");
    hub.Close();
    got.clear();
    EXPECT_TRUE(hub.Wait(old, got, 1000));
    EXPECT_EQ(got, (std::vector<std::string>{"{\"last\":1}"}));
    // False is kept for a closed hub with nothing left to deliver, which is how a listener knows
    // to stop waiting.
    EXPECT_FALSE(hub.Wait(old, got, 1000));
}

}  // namespace
