// The checks every request to the gallery passes before it is served: the
// Host header names this server (a page on another name that resolves here
// is refused), no other origin sends it, and everything but the page itself
// carries the session's token.
#pragma once
#include <string>
#include <vector>

namespace lmr_gallery {

struct GuardConfig {
    std::string token;
    std::string host;  // the address listened on: "127.0.0.1"
    int nPort = 0;
    bool bLoopback = true;  // then "localhost:PORT" names the server too
};

struct RequestFacts {
    std::string path;
    std::string hostHeader;
    std::string origin;     // empty when the request carries none
    std::string fetchSite;  // Sec-Fetch-Site, empty when none
    std::string token;      // X-Lumora-Token, empty when none
};

struct Verdict {
    int nStatus = 0;  // 0: go on; otherwise the HTTP status to answer
    std::string reason;
};

// The page, its script and its style need no token: the address's fragment
// that holds it never reaches the server, and they carry no data.
bool IsPublicPath(const std::string& path);
Verdict CheckRequest(const GuardConfig& config, const RequestFacts& facts);
// "1,3,5" into picture numbers (1 to 32767, at most 10000 of them); false
// with the reason for anything else: a request names pictures, never files.
bool ParsePictureList(const std::string& text, std::vector<int>& out, std::string& why);
// A new token: 32 random bytes in hex.
std::string NewToken();

}  // namespace lmr_gallery
