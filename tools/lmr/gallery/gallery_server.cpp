/*
 * Turns HTTP requests into answers from the worker's memory or into jobs on its queue. A handler
 * run before routing puts each request to the guard; the read routes then answer at once, while
 * the camera routes check their fields, post a job and reply with its number, not its result. What
 * happens later reaches the page through the event stream, fed from the shared hub. Construction
 * registers the routes, Bind completes the guard with the real port, and only then may Serve run,
 * which blocks its thread until Stop.
 */
#include "gallery_server.h"

#if defined(_WIN32) && !defined(_WIN32_WINNT)
// Has to be defined before httplib.h brings in the Windows headers, which choose their
// declarations by it.
#define _WIN32_WINNT 0x0601
#endif
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>
#include <thread>

#include "camera_settings_table.h"
#include "download_files.h"
#include "json_writer.h"
#include "web_assets.h"

namespace lmr_gallery {

namespace {

namespace fs = std::filesystem;

// 32 MiB, or 33554432 bytes; httplib turns a larger body away before a route's handler runs.
constexpr size_t kMaxUpload = 32u << 20;
constexpr int kEventWaitMs = 500;
// Silence is counted in steps of kEventWaitMs, so a ping goes out after 20 empty waits of 500 ms.
constexpr int kPingEveryMs = 10000;

void Json(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "application/json; charset=utf-8");
}

// The errors of this server go out through here in one shape: an object with the single field
// error.
void Refuse(httplib::Response& res, int status, const std::string& why) {
    lmr_cli::JsonWriter out;
    out.BeginObject().Key("error").String(why).EndObject();
    Json(res, status, out.Text());
}

// A request takes only the fields named; anything else (a folder, a file
// name) is refused rather than ignored.
bool OnlyFields(const httplib::Request& req, std::initializer_list<const char*> allowed,
                httplib::Response& res) {
    // params holds the fields of the query and of a form body alike, so both are checked.
    const std::set<std::string> names(allowed.begin(), allowed.end());
    for (const auto& p : req.params) {
        if (names.count(p.first) == 0) {
            Refuse(res, 400, "this request takes no '" + p.first + "'");
            return false;
        }
    }
    return true;
}

// On false the refusal is already in res, as with OnlyFields, so the caller must return without
// writing another reply.
bool Pictures(const httplib::Request& req, httplib::Response& res, std::vector<int>& out) {
    std::string why;
    // A missing field reads as empty text, which the parser refuses, so it ends as a 400 too.
    if (!ParsePictureList(req.get_param_value("pictures"), out, why)) {
        Refuse(res, 400, why);
        return false;
    }
    return true;
}

// Id 0 means that the worker did not take the job, and why says the reason. Otherwise the status
// is 202 rather than 200, because the job is only queued and may still fail.
void Accepted(httplib::Response& res, uint64_t id, const std::string& why) {
    if (id == 0) {
        Refuse(res, 409, why);
        return;
    }
    Json(res, 202, "{\"job\":" + std::to_string(id) + "}");
}

void Image(httplib::Response& res, const Bytes& bytes, const char* missing) {
    if (!bytes) {
        Refuse(res, 404, missing);
        return;
    }
    res.set_content(*bytes, "image/jpeg");
}

}  // namespace

// The handlers registered here capture this, so the object must stay in place for as long as the
// server runs.
GalleryServer::GalleryServer(CameraWorker& w, EventHub& e, std::string dir)
    : server(std::make_unique<httplib::Server>()), worker(w), events(e), uploadDir(std::move(dir)) {
    Routes();
}

// Defined here because the header only declares httplib::Server, and unique_ptr needs the complete
// type to delete it.
GalleryServer::~GalleryServer() = default;

int GalleryServer::Bind(const std::string& host, int port, const std::string& token,
                        std::string& why) {
    // The two calls report differently, one with the port and the other with a bool; both are
    // brought to a port number, or -1 on failure.
    const int bound = port == 0                          ? server->bind_to_any_port(host)
                      : server->bind_to_port(host, port) ? port
                                                         : -1;
    if (bound <= 0) {
        why = "cannot listen on " + host + ":" + std::to_string(port) +
              (port == 0 ? "" : " (is the port taken?)");
        return -1;
    }
    // The guard compares the port really bound, which is known only now when 0 was asked for. The
    // request threads read it without a lock, so it must not change once Serve runs.
    guard.token = token;
    // Browsers put an IPv6 address in brackets in the Host header, and the guard compares the text
    // exactly.
    guard.host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    guard.nPort = bound;
    guard.bLoopback = host == "127.0.0.1" || host == "::1" || host == "localhost";
    return bound;
}

bool GalleryServer::Serve() {
    return server->listen_after_bind();
}

void GalleryServer::Stop() {
    // Closing the hub first wakes the streams blocked in Wait, so they can finish their replies
    // themselves instead of being cut off.
    events.Close();
    server->stop();
}

void GalleryServer::Routes() {
    httplib::Server& s = *server;
    s.set_payload_max_length(kMaxUpload);
    // A reply's head and body go out as they are written, not 40 ms apart
    // behind the browser's delayed acknowledgement.
    s.set_tcp_nodelay(true);
    // Runs before routing, so a refused request reaches none of the routes below. The headers are
    // set ahead of the verdict and so go out with refusals as well.
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Content-Security-Policy",
                       "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' "
                       "blob:; connect-src 'self' blob:; frame-ancestors 'none'; base-uri 'none'; "
                       "form-action 'none'");
        RequestFacts facts;
        facts.path = req.path;
        facts.hostHeader = req.get_header_value("Host");
        facts.origin = req.get_header_value("Origin");
        facts.fetchSite = req.get_header_value("Sec-Fetch-Site");
        facts.token = req.get_header_value("X-Lumora-Token");
        const Verdict v = CheckRequest(guard, facts);
        // Unhandled lets httplib go on to the routes; Handled ends the request with the reply as
        // it stands.
        if (v.nStatus == 0) return httplib::Server::HandlerResponse::Unhandled;
        Refuse(res, v.nStatus, v.reason);
        return httplib::Server::HandlerResponse::Handled;
    });
    s.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            Refuse(res, 500, "the request failed inside lmr");
        });
    s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        // httplib also comes here for the error replies made by Refuse; they already have a body,
        // which must not be replaced by the general text.
        if (!res.body.empty()) return;
        if (res.status == 404)
            Refuse(res, res.status, "no such thing here: " + req.path.substr(0, 80));
        else
            Refuse(res, res.status,
                   "the request could not be taken (HTTP " + std::to_string(res.status) + ")");
    });

    for (const WebAsset& asset : WebAssets()) {
        const std::string path = asset.szPath;
        // Captured by value, because the handler runs long after the loop has moved on.
        s.Get(path, [asset](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(asset.pData, asset.nSize),
                            std::string(asset.szType) + "; charset=utf-8");
        });
    }

    // Browsers ask for this icon unprompted; an empty 204 keeps that from showing up as a 404.
    s.Get("/favicon.ico",
          [](const httplib::Request&, httplib::Response& res) { res.status = 204; });

    // --- what is known: answered at once ---
    s.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
        Json(res, 200, worker.StateJson());
    });
    s.Get("/api/settings", [this](const httplib::Request&, httplib::Response& res) {
        Json(res, 200, worker.SettingsJson());
    });
    // One to five digits, so stoi can neither throw nor overflow here; a longer number matches no
    // route and gets the 404.
    s.Get(R"(/api/thumbnail/(\d{1,5}))",
          [this](const httplib::Request& req, httplib::Response& res) {
              Image(res, worker.Thumbnail(std::stoi(req.matches[1])), "no thumbnail yet");
          });
    s.Get(R"(/api/picture/(\d{1,5}))", [this](const httplib::Request& req, httplib::Response& res) {
        Image(res, worker.Picture(std::stoi(req.matches[1])), "the picture is not loaded");
    });
    s.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
        // A stream starts after the newest event, so nothing older is replayed. The provider is
        // called again and again and must be copyable, hence the shared pointers for its state.
        auto after = std::make_shared<uint64_t>(events.Last());
        auto quiet = std::make_shared<int>(0);
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream", [this, after, quiet](size_t offset, httplib::DataSink& sink) {
                std::string chunk;
                // The offset is 0 only until something is written, so the greeting goes out once
                // and at once, without waiting for an event. retry sets the browser's pause before
                // it reconnects, in milliseconds.
                if (offset == 0) chunk = "retry: 1000\ndata: {\"type\":\"hello\"}\n\n";
                std::vector<std::string> got;
                if (chunk.empty()) {
                    if (!events.Wait(*after, got, kEventWaitMs)) {
                        // The hub is closed and its last events were taken: done ends the chunked
                        // reply properly.
                        sink.done();
                        return true;
                    }
                    // A blank line ends each event and a newline ends its data line, so the
                    // published JSON has to be on a single line.
                    for (const std::string& e : got) chunk += "data: " + e + "\n\n";
                    if (got.empty()) {
                        *quiet += kEventWaitMs;
                        // Returning true with nothing written keeps the stream open, and httplib
                        // calls the provider again.
                        if (*quiet < kPingEveryMs) return true;
                        // A line that starts with a colon is a comment to the browser, so the page
                        // sees no event, but the write fails if the connection has gone.
                        chunk = ": ping\n\n";
                    }
                    *quiet = 0;
                }
                return sink.write(chunk.data(), chunk.size());
            });
    });

    // --- requests for the camera: queued, answered with their job number ---
    struct Action {
        const char* path;
        JobKind kind;
    };
    // These differ only in the kind of job and take the same single field, so one handler serves
    // them all.
    static const Action kPictureActions[] = {
        {"/api/download", JobKind::Download},
        {"/api/turn-left", JobKind::TurnLeft},
        {"/api/turn-right", JobKind::TurnRight},
        {"/api/protect", JobKind::Protect},
        {"/api/unprotect", JobKind::Unprotect},
        {"/api/erase", JobKind::Erase},
        {"/api/view", JobKind::View},
    };
    for (const Action& a : kPictureActions) {
        const JobKind kind = a.kind;
        s.Post(a.path, [this, kind](const httplib::Request& req, httplib::Response& res) {
            Job job;
            job.eKind = kind;
            if (!OnlyFields(req, {"pictures"}, res) || !Pictures(req, res, job.pictures)) return;
            std::string why;
            // why is taken by reference, so Accepted sees what Post wrote to it whatever the order
            // in which the arguments are evaluated.
            Accepted(res, worker.Post(std::move(job), why), why);
        });
    }
    s.Post("/api/take", [this](const httplib::Request& req, httplib::Response& res) {
        if (!OnlyFields(req, {}, res)) return;
        Job job;
        job.eKind = JobKind::Take;
        std::string why;
        Accepted(res, worker.Post(std::move(job), why), why);
    });
    s.Post("/api/setting", [this](const httplib::Request& req, httplib::Response& res) {
        if (!OnlyFields(req, {"name", "value"}, res)) return;
        Job job;
        job.eKind = JobKind::Setting;
        job.name = req.get_param_value("name");
        job.value = req.get_param_value("value");
        // An unknown name is answered here with a 400 and never takes a place in the queue; the
        // value is passed on unchecked.
        if (lmr_cli::FindSetting(job.name) == nullptr) {
            Refuse(res, 400, "'" + job.name.substr(0, 40) + "' is not a setting");
            return;
        }
        std::string why;
        Accepted(res, worker.Post(std::move(job), why), why);
    });
    // The picture comes as the request's body; its name is only shown.
    s.Post("/api/upload", [this](const httplib::Request& req, httplib::Response& res) {
        if (!OnlyFields(req, {}, res)) return;
        const std::string label =
            httplib::detail::decode_url(req.get_header_value("X-Lumora-Name"), false);
        // The test comes after the decoding, so a slash sent as %2F is found as well.
        if (label.find_first_of("/\\") != std::string::npos || label == "..") {
            Refuse(res, 400, "a picture's name cannot hold a folder");
            return;
        }
        if (req.body.empty()) {
            Refuse(res, 400, "the request holds no picture");
            return;
        }
        std::error_code ec;
        fs::create_directories(uploadDir, ec);
        Job job;
        job.eKind = JobKind::Upload;
        job.label = label.empty() ? "the picture" : label;
        // The file's name comes from 16 random hex digits, not from the label, so two uploads of
        // the same picture do not share a file.
        job.file =
            (fs::path(uploadDir) / ("upload-" + lmr_gallery::NewToken().substr(0, 16) + ".jpg"))
                .string();
        {
            std::ofstream out(job.file, std::ios::binary | std::ios::trunc);
            out.write(req.body.data(), static_cast<std::streamsize>(req.body.size()));
            // The flush brings out a full disk here, where the page can still be told, and it also
            // fails if the write before it did.
            if (!out.flush()) {
                fs::remove(job.file, ec);
                Refuse(res, 500, "cannot keep the picture for the upload in " + uploadDir);
                return;
            }
        }
        std::string why;
        // Not moved as in the other routes, since job.file is still needed to remove the file if
        // the job is refused. Once the job is taken, this handler leaves the file alone.
        const uint64_t id = worker.Post(job, why);
        if (id == 0) fs::remove(job.file, ec);
        Accepted(res, id, why);
    });
    s.Post("/api/cancel", [this](const httplib::Request& req, httplib::Response& res) {
        if (!OnlyFields(req, {"job"}, res)) return;
        const std::string text = req.get_param_value("job");
        uint64_t id = 0;
        for (char c : text)
            id = c >= '0' && c <= '9' && id < (1ull << 40) ? id * 10 + (c - '0') : 0;
        // Job numbers start above 0, so an empty field, which leaves id at 0, is answered like an
        // unknown job.
        if (id == 0 || !worker.Cancel(id)) {
            Refuse(res, 404, "no such request is queued or running");
            return;
        }
        Json(res, 200, "{\"cancelled\":" + std::to_string(id) + "}");
    });
    s.Post("/api/close", [this](const httplib::Request& req, httplib::Response& res) {
        if (!OnlyFields(req, {}, res)) return;
        // The reply is sent only after this handler returns, so onClose must ask for the close and
        // come back, not carry it out.
        Json(res, 200, "{\"closing\":true}");
        if (onClose) onClose();
    });
}

}  // namespace lmr_gallery
