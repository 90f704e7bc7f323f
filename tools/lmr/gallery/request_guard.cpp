/*
 * Decides whether a request may be served, and holds the parser for picture lists and the maker of
 * random tokens. The checks run in a fixed order, Host, Origin, Sec-Fetch-Site, then the token,
 * and the first that fails gives the 403 its reason. Public paths skip only the token.
 */
#include "request_guard.h"

#include <cstdint>
#include <random>

namespace lmr_gallery {

namespace {

// Takes the same time wherever the texts differ.
bool SameText(const std::string& a, const std::string& b) {
    // A difference in length is noted instead of ending the comparison, and the loop runs over b,
    // the expected text, whatever a holds. An empty b matches nothing.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (size_t i = 0; i < b.size(); ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        diff |= x ^ static_cast<unsigned char>(b[i]);
    }
    return diff == 0 && !b.empty();
}

}  // namespace

bool IsPublicPath(const std::string& path) {
    return path == "/" || path == "/gallery.js" || path == "/gallery.css" || path == "/favicon.ico";
}

Verdict CheckRequest(const GuardConfig& config, const RequestFacts& facts) {
    const std::string port = ":" + std::to_string(config.nPort);
    const bool named = facts.hostHeader == config.host + port ||
                       (config.bLoopback && facts.hostHeader == "localhost" + port);
    if (!named) return {403, "the request names another server (Host: " + facts.hostHeader + ")"};
    // Compared with the Host header, which is why that has to be checked first.
    if (!facts.origin.empty() && facts.origin != "http://" + facts.hostHeader)
        return {403, "requests from other sites are refused (Origin: " + facts.origin + ")"};
    if (facts.fetchSite == "cross-site" || facts.fetchSite == "same-site")
        return {403, "requests from other sites are refused"};
    if (IsPublicPath(facts.path)) return {};
    if (!SameText(facts.token, config.token))
        return {403, "the request does not carry this session's token"};
    return {};
}

bool ParsePictureList(const std::string& text, std::vector<int>& out, std::string& why) {
    out.clear();
    if (text.empty()) {
        why = "no pictures named";
        return false;
    }
    size_t start = 0;
    // The <= gives a trailing comma one more turn: in "1," it finds an empty item and refuses the
    // list. After a refusal out may still hold the numbers before it.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        long v = 0;
        bool ok = !item.empty() && item.size() <= 5;
        for (char c : item) {
            ok = ok && c >= '0' && c <= '9';
            if (ok) v = v * 10 + (c - '0');
        }
        if (!ok || v < 1 || v > 32767) {
            why = "'" + item.substr(0, 40) + "' is not a picture number (1 to 32767)";
            return false;
        }
        out.push_back(static_cast<int>(v));
        if (out.size() > 10000) {
            why = "too many pictures in one request";
            return false;
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

std::string NewToken() {
    std::random_device random;
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    // Eight words of 32 bits give eight hex digits each, 64 in all.
    for (int i = 0; i < 8; ++i) {
        const uint32_t word = random();
        for (int b = 0; b < 8; ++b) out += kHex[(word >> (4 * b)) & 0xF];
    }
    return out;
}

}  // namespace lmr_gallery
