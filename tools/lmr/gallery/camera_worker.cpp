/*
 * One thread opens the camera, makes the calls to it and closes it, while other threads post
 * requests and read the results as JSON or bytes. Post queues a request; Run takes the requests in
 * order, reads one thumbnail at a time when none waits, and sends changes out through the event
 * hub. The mutex guards the shared state and is released for transfers over the line, so the state
 * can be read meanwhile. Post succeeds once Start has led to an open camera; Stop cancels what is
 * left and waits for the thread.
 */
#include "camera_worker.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "camera_settings_table.h"
#include "download_files.h"
#include "download_names.h"
#include "json_writer.h"
#include "lmr_os.h"
#include "lumora/cause.h"
#include "lumora/globalmem.h"
#include "lumora/stop.h"
#include "picture_info_output.h"
#include "return_code_names.h"
#include "text.h"
#include "thumbnail_cache.h"

namespace lmr_gallery {

using lmr_cli::JsonWriter;

namespace {

namespace fs = std::filesystem;

// Whole pictures kept for the detail view.
constexpr size_t kFullKept = 4;

// A stop asked for the running request: its next progress report ends it.
std::atomic<bool> gStopAsked{false};
// The library hands its progress callback a percentage and nothing more, so the job and picture it
// belongs to travel through these globals, set before each transfer that reports.
std::atomic<uint64_t> gProgressJob{0};
std::atomic<int> gProgressPicture{0};
std::atomic<int> gLastPercent{-1};
EventHub* gProgressEvents = nullptr;

// The library's cause, else the code's name: what a person reads.
std::string Why(int16_t rc) {
    // The cause belongs to the library's latest failure, so callers ask for it before their next
    // library call.
    const std::string cause = lmr_cli::LastCause();
    const std::string code = lmr_cli::DescribeCode(rc);
    return cause.empty() ? code : cause + " (" + code + ")";
}

// The last call ended because the page asked it to stop.
bool Stopped(int16_t rc) {
    return rc != LMR_OK && lmr_failure_kind(nullptr) == LMR_FAILURE_CANCELLED;
}

// Takes over the block: its bytes are copied out and it is freed, so the caller must not touch it
// again. A block that cannot be locked gives an empty string, not a null pointer.
Bytes BlockBytes(void* block) {
    auto out = std::make_shared<std::string>();
    const size_t size = GlobalSize(static_cast<HGLOBAL>(block));
    const void* p = GlobalLock(static_cast<HGLOBAL>(block));
    if (p != nullptr) {
        out->assign(static_cast<const char*>(p), size);
        GlobalUnlock(static_cast<HGLOBAL>(block));
    }
    GlobalFree(static_cast<HGLOBAL>(block));
    return out;
}

const char* KindName(JobKind kind) {
    switch (kind) {
        case JobKind::Download:
            return "download";
        case JobKind::TurnLeft:
            return "turn-left";
        case JobKind::TurnRight:
            return "turn-right";
        case JobKind::Protect:
            return "protect";
        case JobKind::Unprotect:
            return "unprotect";
        case JobKind::Erase:
            return "erase";
        case JobKind::Take:
            return "take";
        case JobKind::View:
            return "view";
        case JobKind::Setting:
            return "setting";
        case JobKind::Upload:
            return "upload";
    }
    return "?";
}

// A name recorded for a download, as a plain name inside the folder: the
// sync state is a file in the folder, and nothing read from it may lead out.
std::string NameInFolder(const std::string& folder, const std::string& path) {
    // With folder "pics" the prefix is "pics/", so "pics/a.jpg" gives "a.jpg". What still holds a
    // separator or a colon after that gives an empty name, which the lookups take as no file.
    std::string name = path;
    const std::string prefix = lmr_cli::Join(folder, "");
    if (!prefix.empty() && name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\:") != std::string::npos)
        return std::string();
    return name;
}

}  // namespace

// sync gets its folder from the member, as cfg is already moved from; config must therefore stay
// declared before sync in the class.
CameraWorker::CameraWorker(GalleryConfig cfg, CameraHooks h, EventHub& hub)
    : config(std::move(cfg)), hooks(std::move(h)), events(hub), sync(config.into) {}

CameraWorker::~CameraWorker() {
    Stop();
}

void CameraWorker::Start() {
    thread = std::thread([this] { Run(); });
}

// Gives the request's id, or 0 with the reason. The request is checked and queued under one lock,
// so the camera cannot close or renumber its pictures in between.
uint64_t CameraWorker::Post(Job job, std::string& why) {
    uint64_t id = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (bStopping || bFinished) {
            why = "the camera is closed";
            return 0;
        }
        if (connState != "open") {
            why = "the camera is not open yet";
            return 0;
        }
        Queued q{nNextId++, std::move(job), {}};
        for (int n : q.job.pictures) {
            const Entry* e = Find(n);
            if (e == nullptr) {
                why = "no picture " + std::to_string(n) + ": the camera holds " +
                      std::to_string(entries.size()) + " picture(s)";
                return 0;
            }
            // The key finds the picture again when erasing has shifted the numbers by the time the
            // request runs. It is empty while the picture's information has not been read.
            q.keys.push_back(e->key);
        }
        id = q.id;
        // Sent before the lock is released: Run needs the lock to take the request, so "queued"
        // goes out ahead of "running".
        PublishJob(id, q.job, "queued", "");
        queue.push_back(std::move(q));
    }
    wake.notify_all();
    return id;
}

// True means the request was found. A waiting one is gone at once; a running one is asked to stop
// and may still finish if no progress report comes.
bool CameraWorker::Cancel(uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    // nRunning is 0 while nothing runs, so id 0 must not match it.
    if (id != 0 && id == nRunning) {
        gStopAsked = true;
        return true;
    }
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (it->id != id) continue;
        PublishJob(id, it->job, "cancelled", "cancelled before it started");
        // RunJob would have removed the request's file, but it will not run for this one.
        if (!it->job.file.empty()) {
            std::error_code ec;
            fs::remove(it->job.file, ec);
        }
        queue.erase(it);
        return true;
    }
    return false;
}

void CameraWorker::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the lock, so that Run cannot check its condition, miss the flag and then sleep
        // through the wake-up.
        bStopping = true;
        // Asks a transfer to end at its next progress report, so that the join below need not wait
        // for a whole picture.
        if (nRunning != 0) gStopAsked = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

bool CameraWorker::Finished() const {
    std::lock_guard<std::mutex> lock(mutex);
    return bFinished;
}

// --- the thread ----------------------------------------------------------------

void CameraWorker::Run() {
    const bool opened = OpenCamera();
    if (opened) {
        for (;;) {
            std::unique_lock<std::mutex> lock(mutex);
            int waiting = 0;
            // Wakes for a stop, a request or a picture still to read. The test leaves the lowest
            // such number in waiting for the code below; a picture shown from the cache counts
            // until it has been read from the camera.
            wake.wait(lock, [&] {
                // The test may run many times, and a number from an earlier round may no longer
                // apply.
                waiting = 0;
                for (const Entry& e : entries)
                    if (e.eThumb == Thumb::Waiting || !e.bChecked) {
                        waiting = e.nNumber;
                        break;
                    }
                return bStopping || !queue.empty() || waiting != 0;
            });
            if (bStopping) break;
            // Requests go before thumbnails, so a new one waits at most for the thumbnail being
            // read and the requests ahead of it.
            if (!queue.empty()) {
                Queued q = std::move(queue.front());
                queue.pop_front();
                nRunning = q.id;
                // Cleared under the lock in which nRunning is set: a Cancel for this request can
                // come only later and is kept.
                gStopAsked = false;
                lock.unlock();
                RunJob(q);
                lock.lock();
                nRunning = 0;
                // A stop that came as the request ended must not cut off the next one.
                gStopAsked = false;
                continue;
            }
            lock.unlock();
            // Marks the picture as checked even when the read fails, so this loop moves on to the
            // next.
            LoadThumbnail(waiting);
        }
        // Requests that never ran leave nothing behind.
        std::deque<Queued> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex);
            dropped.swap(queue);
            for (const Queued& q : dropped)
                PublishJob(q.id, q.job, "cancelled", "the camera closed");
        }
        for (const Queued& q : dropped) {
            std::error_code ec;
            if (!q.job.file.empty()) fs::remove(q.job.file, ec);
        }
        hooks.close();
    }
    std::lock_guard<std::mutex> lock(mutex);
    bFinished = true;
    if (opened) connState = "closed";
    PublishConnection();
}

// Gathers what is known before requests are let in: Post refuses them until the state is "open",
// which is set last.
bool CameraWorker::OpenCamera() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        PublishConnection();
    }
    if (!hooks.open()) {
        std::lock_guard<std::mutex> lock(mutex);
        connState = "failed";
        connError = lmr_cli::LastCause();
        if (connError.empty()) connError = "no camera answered";
        return false;
    }
    tagCONNECTIONINFO conn{};
    conn.nSize = sizeof conn;
    const bool known = LMR_GetConnectionInfo(&conn) == LMR_OK;
    std::string why;
    if (!sync.Load(why))
        std::fprintf(stderr, "lmr: reading what was downloaded before: %s\n", why.c_str());
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (known) {
            portLabel = hooks.portLabel(conn.nPort);
            lBaud = conn.lBaudRate;
        }
    }
    // The order matters: LoadKnown needs the entries that ReadCounts makes, and the index file's
    // name holds the class and text that ReadSettings fetches.
    ReadSettings();
    ReadCounts();
    LoadKnown();
    std::lock_guard<std::mutex> lock(mutex);
    connState = "open";
    PublishConnection();
    return true;
}

// The name comes from the port, the camera's class and its szSetting26, so a change in any of them
// leads to another index. Call it with the lock held. An empty result means no cache folder is
// set.
std::string CameraWorker::IndexFile() const {
    if (config.cacheDir.empty()) return std::string();
    std::string id =
        portLabel + "|" + std::to_string(nClass) + "|" +
        (bSettings ? lmr_cli::FieldText(settings.szSetting26, sizeof settings.szSetting26)
                   : std::string());
    return CacheFile(config.cacheDir, "camera-", id, ".txt");
}

// Shows thumbnails kept from an earlier run before the camera is asked for them. bChecked stays
// false, so Run still reads each one afresh.
void CameraWorker::LoadKnown() {
    std::string index;
    {
        std::lock_guard<std::mutex> lock(mutex);
        index = IndexFile();
    }
    std::ifstream in(index, std::ios::binary);
    std::string line;
    while (in && std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        const int n = std::atoi(line.substr(0, tab).c_str());
        const std::string key = line.substr(tab + 1);
        std::string bytes, why;
        tagPICTUREINFO info = lmr_cli::EmptyPictureInfo();
        // A cached thumbnail counts only when the information in its bytes leads to the same key
        // it was stored under. The namespace is spelled out because the member LoadThumbnail would
        // hide the cache's function.
        if (!lmr_gallery::LoadThumbnail(config.cacheDir, key, bytes) ||
            !ReadPictureInfo(config.cacheDir, bytes, info, why) ||
            lmr_cli::SyncState::Key(info) != key)
            continue;
        std::lock_guard<std::mutex> lock(mutex);
        Entry* e = Find(n);
        if (e == nullptr || e->bChecked) continue;
        e->thumb = std::make_shared<const std::string>(std::move(bytes));
        e->eThumb = Thumb::Ready;
        ++e->nThumbVersion;
        e->bInfo = true;
        e->info = info;
        e->key = key;
        PublishPicture(*e);
    }
}

// Call with the lock held: it walks the entries. The whole index is written anew each time, so
// numbers shifted by erasing are right again.
void CameraWorker::SaveKnown() {
    const std::string index = IndexFile();
    if (index.empty()) return;
    // A kept thumbnail not read again yet stays kept: a run that closes
    // before it comes to it (a download went first) must not forget it.
    std::string text;
    for (const Entry& e : entries)
        if ((e.bChecked || e.thumb) && !e.key.empty())
            text += std::to_string(e.nNumber) + "\t" + e.key + "\n";
    WriteCacheFile(index, text);
}

void CameraWorker::ReadCounts() {
    const int16_t taken = LMR_GetNumberPicturesTaken();
    const int16_t remaining = LMR_GetNumberPicturesRemaining();
    std::lock_guard<std::mutex> lock(mutex);
    // A failed count is stored as the negative code; the entries then stay as they were.
    nTaken = taken;
    nRemaining = remaining;
    if (taken < 0) connError = "counting the pictures: " + Why(taken);
    if (taken >= 0) AddPicturesUpTo(taken);
}

// When the reading fails, the settings from the last good one stay in use. The error under the
// empty name concerns the reading as a whole, the others one setting each.
void CameraWorker::ReadSettings() {
    tagCAMERAINFO info;
    std::memset(&info, 0, sizeof info);
    info.nSize = LMR_CAMERAINFO_SIZE;  // zero in every field asks for it
    const int16_t rc = LMR_GetCameraInfo(&info);
    std::lock_guard<std::mutex> lock(mutex);
    if (rc == LMR_OK) {
        settings = info;
        bSettings = true;
        nClass = info.nCameraClass;
        settingErrors.erase("");
    } else {
        settingErrors[""] = "reading the settings: " + Why(rc);
    }
}

// Entries for pictures 1 to count: new ones wait for their thumbnails.
void CameraWorker::AddPicturesUpTo(int count) {
    // Fewer pictures than before: the entries at the end go. Entry n sits at index n - 1, which
    // Find counts on.
    if (count < static_cast<int>(entries.size())) entries.resize(static_cast<size_t>(count));
    while (static_cast<int>(entries.size()) < count) {
        Entry e;
        e.nNumber = static_cast<int>(entries.size()) + 1;
        entries.push_back(std::move(e));
        PublishPicture(entries.back());
    }
}

// The thumbnail, and the picture information it carries, in one read.
void CameraWorker::LoadThumbnail(int picture) {
    void* block = nullptr;
    // The 1 asks for the thumbnail, where View passes 0 for the whole picture. No progress
    // function is given, so a stop waits for this read to end.
    const int16_t rc = LMR_GetPicture_Memory(static_cast<int16_t>(picture), 1, &block, nullptr);
    Bytes thumb;
    std::string error;
    tagPICTUREINFO info = lmr_cli::EmptyPictureInfo();
    bool hasInfo = false;
    if (rc == LMR_OK) {
        thumb = BlockBytes(block);
        hasInfo = ReadPictureInfo(config.cacheDir, *thumb, info, error);
    } else {
        error = "reading the thumbnail: " + Why(rc);
    }
    std::lock_guard<std::mutex> lock(mutex);
    Entry* e = Find(picture);
    if (e == nullptr) return;
    if (thumb) {
        e->thumb = thumb;
        e->eThumb = Thumb::Ready;
        ++e->nThumbVersion;
    } else {
        e->eThumb = Thumb::Failed;
    }
    // Set after a failure too, or Run would read the same picture again without end.
    e->bChecked = true;
    e->error = error;
    e->bInfo = hasInfo;
    if (hasInfo) {
        e->info = info;
        e->key = lmr_cli::SyncState::Key(info);
        // Looks in the folder's record for a download from an earlier run and takes it over if the
        // file is still there.
        if (e->file.empty()) {
            const std::string name = NameInFolder(config.into, sync.FileOf(e->key));
            std::error_code ec;
            if (!name.empty() && fs::is_regular_file(lmr_cli::Join(config.into, name), ec)) {
                e->file = name;
                e->state = "downloaded";
                tagPICTUREINFO fileInfo = lmr_cli::EmptyPictureInfo();
                // The file may have been turned since, so its own rotation is read rather than the
                // camera's.
                if (LMR_GetFileInformation(lmr_cli::Join(config.into, name).c_str(), &fileInfo) ==
                    LMR_OK)
                    e->nFileRotation = fileInfo.nRotation;
            }
        }
        if (thumb) StoreThumbnail(config.cacheDir, e->key, *thumb);
    }
    SaveKnown();
    PublishPicture(*e);
}

// Runs one request to its end without holding the lock during camera calls. A picture's failure is
// noted on its entry and the next one follows; a stop during a download or a view ends the whole
// request.
void CameraWorker::RunJob(Queued& q) {
    Job& job = q.job;
    {
        std::lock_guard<std::mutex> lock(mutex);
        PublishJob(q.id, job, "running", "");
    }
    bool cancelled = false;
    std::string message;
    switch (job.eKind) {
        case JobKind::Take:
            Take();
            break;
        case JobKind::Setting:
            SetSetting(job.name, job.value);
            break;
        case JobKind::Upload:
            cancelled = !Upload(job.file, job.label, q.id);
            break;
        case JobKind::Erase: {
            // Numbers are looked up by key now, as an earlier request may have shifted them. 0
            // means the picture is gone.
            std::vector<int> numbers;
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (size_t i = 0; i < job.pictures.size(); ++i) {
                    const int n = FindByKey(q.keys[i], job.pictures[i]);
                    if (n > 0) numbers.push_back(n);
                }
            }
            Erase(numbers);
            break;
        }
        default:
            for (size_t i = 0; i < job.pictures.size() && !cancelled; ++i) {
                std::unique_lock<std::mutex> lock(mutex);
                const int n = FindByKey(q.keys[i], job.pictures[i]);
                Entry* e = n > 0 ? Find(n) : nullptr;
                if (e == nullptr) continue;  // erased meanwhile
                // The reference outlives the lock because this thread alone adds, removes or
                // changes entries.
                Entry& entry = *e;
                lock.unlock();
                gProgressJob = q.id;
                gProgressPicture = n;
                gLastPercent = -1;
                gProgressEvents = &events;
                switch (job.eKind) {
                    case JobKind::Download:
                        cancelled = !Download(entry, q.id);
                        break;
                    case JobKind::TurnLeft:
                    case JobKind::TurnRight:
                        cancelled = !Turn(entry, job.eKind == JobKind::TurnRight, q.id);
                        break;
                    case JobKind::Protect:
                    case JobKind::Unprotect:
                        Protect(entry, job.eKind == JobKind::Protect);
                        break;
                    case JobKind::View:
                        cancelled = !View(entry, q.id);
                        break;
                    default:
                        break;
                }
            }
            if (cancelled) message = "cancelled";
            break;
    }
    gProgressJob = 0;
    // The file belongs to the request, so it goes whatever the outcome.
    if (!job.file.empty()) {
        std::error_code ec;
        fs::remove(job.file, ec);
    }
    std::lock_guard<std::mutex> lock(mutex);
    // "done" means the request ran through, not that each picture went well.
    PublishJob(q.id, job, cancelled ? "cancelled" : "done", message);
}

void LMR_CALL CameraWorker::OnProgress(int16_t percent) {
    // The library then ends the call with an error, which Stopped recognises by its kind.
    if (gStopAsked) lmr_stop_call();
    // exchange stores the new value and gives back the old in one step: reports of 10, 10 and 11
    // make two events.
    if (percent == gLastPercent.exchange(percent) || gProgressEvents == nullptr) return;
    JsonWriter out;
    out.BeginObject()
        .Key("type")
        .String("progress")
        .Key("job")
        .Number(static_cast<int64_t>(gProgressJob.load()))
        .Key("picture")
        .Number(gProgressPicture.load())
        .Key("percent")
        .Number(percent)
        .EndObject();
    gProgressEvents->Publish(out.Text());
}

// --- the requests ----------------------------------------------------------------

// As sync does it: named by the pattern, never over a different picture,
// "new only" by the folder's record of what came before.
bool CameraWorker::Download(Entry& entry, uint64_t id) {
    (void)id;
    // Gives false for a stop and true otherwise, also after a failure, so that RunJob goes on to
    // the next picture.
    std::unique_lock<std::mutex> lock(mutex);
    const int n = entry.nNumber;
    const bool hasInfo = entry.bInfo;
    const tagPICTUREINFO info = entry.info;
    const std::string key = entry.key;
    // A recorded picture whose file has been deleted since is fetched again.
    if (hasInfo && sync.Has(key)) {
        const std::string name = NameInFolder(config.into, sync.FileOf(key));
        std::error_code ec;
        if (!name.empty() && fs::is_regular_file(lmr_cli::Join(config.into, name), ec)) {
            entry.file = name;
            entry.state = "downloaded";
            entry.message = "downloaded before, into " + name;
            entry.bFailed = false;
            PublishPicture(entry);
            return true;
        }
    }
    entry.state = "downloading";
    entry.message.clear();
    entry.bFailed = false;
    PublishPicture(entry);
    lock.unlock();

    std::string problem, placedName, message;
    const std::string target = lmr_cli::Join(
        config.into, lmr_cli::ExpandPattern(config.pattern, n, false, hasInfo ? &info : nullptr));
    const std::string folder = lmr_cli::ParentOf(target);
    bool stopped = false;
    if (!lmr_cli::MakeFolders(folder, problem)) problem = "cannot make the folder " + problem;
    if (problem.empty()) problem = lmr_cli::UnwritableTarget(target);
    if (problem.empty()) {
        lmr_cli::RemoveLeftovers(folder);
        // In the target's own folder, so that the finished file can be moved into place without
        // copying.
        const std::string temp = lmr_cli::NewTemporary(folder);
        const int16_t rc = LMR_GetPicture_File(static_cast<int16_t>(n), 0, temp.c_str(),
                                               &CameraWorker::OnProgress);
        if (rc != LMR_OK) {
            problem = Why(rc);
            stopped = Stopped(rc);
            // On this path the partial file is removed here; PlaceDownload removes the temporary
            // file itself in every outcome.
            lmr_cli::DropTemporary(temp);
        } else {
            // true keeps what is already there: a different file under that name gives this
            // picture the next free one.
            const lmr_cli::Placement placed = lmr_cli::PlaceDownload(temp, target, true);
            if (placed.eHow == lmr_cli::Placed::Failed) {
                problem = placed.error;
            } else {
                placedName = NameInFolder(config.into, placed.path);
                if (placed.eHow == lmr_cli::Placed::Identical)
                    message = "the same picture is in " + placedName;
                else if (placed.eHow == lmr_cli::Placed::Renamed)
                    message = "downloaded into " + placedName + " (" +
                              NameInFolder(config.into, target) + " holds a different picture)";
                else
                    message = "downloaded into " + placedName;
                if (hasInfo && info.lTimeDate != 0 && placed.eHow == lmr_cli::Placed::New)
                    lmr_cli::SetFileTime(placed.path, lmr_cli::CameraTimeAsLocal(info.lTimeDate));
                std::string why;
                // The picture is in place by now, so a record that cannot be written adds to the
                // message and is no failure.
                if (hasInfo && !sync.Record(key, placed.path, why))
                    message += "; not remembered: " + why;
            }
        }
    }
    lock.lock();
    Entry* e = Find(n);
    if (e != nullptr) {
        if (problem.empty()) {
            e->file = placedName;
            e->nFileRotation = info.nRotation;
            e->state = "downloaded";
            e->message = message;
        } else {
            e->state = stopped ? "cancelled" : "failed";
            e->message = stopped ? "download cancelled" : "downloading: " + problem;
            e->bFailed = !stopped;
        }
        PublishPicture(*e);
    }
    return !stopped;
}

// The camera cannot turn a picture: its download is turned, losslessly.
bool CameraWorker::Turn(Entry& entry, bool right, uint64_t id) {
    std::unique_lock<std::mutex> lock(mutex);
    std::error_code ec;
    const bool have =
        !entry.file.empty() && fs::is_regular_file(lmr_cli::Join(config.into, entry.file), ec);
    const int n = entry.nNumber;
    lock.unlock();
    if (!have) {
        if (!Download(entry, id)) return false;
        lock.lock();
        Entry* e = Find(n);
        // Download gives true after a failure as well, so the entry shows whether a file is there.
        const bool got = e != nullptr && e->state == "downloaded" && !e->file.empty();
        lock.unlock();
        if (!got) return true;  // its failure is on the tile
    }
    lock.lock();
    Entry* e = Find(n);
    if (e == nullptr) return true;
    const std::string name = e->file;
    e->state = "turning";
    PublishPicture(*e);
    lock.unlock();
    // The library's 270 degrees is a quarter turn clockwise, 90 the other way.
    const std::string path = lmr_cli::Join(config.into, name);
    const int16_t rc =
        LMR_RotateFile(path.c_str(), nullptr, right ? 270 : 90, &CameraWorker::OnProgress);
    std::string problem = rc == LMR_OK ? std::string() : Why(rc);
    tagPICTUREINFO fileInfo = lmr_cli::EmptyPictureInfo();
    // Read from the file even after an error, so the entry shows what the file says and not what
    // was asked.
    const bool known = LMR_GetFileInformation(path.c_str(), &fileInfo) == LMR_OK;
    lock.lock();
    e = Find(n);
    if (e == nullptr) return true;
    if (known) e->nFileRotation = fileInfo.nRotation;
    e->state = "downloaded";
    e->bFailed = !problem.empty();
    e->message = problem.empty()
                     ? std::string("turned ") + (right ? "right" : "left") + " in " + name
                     : "turning " + name + ": " + problem;
    PublishPicture(*e);
    return true;
}

void CameraWorker::Protect(Entry& entry, bool on) {
    std::unique_lock<std::mutex> lock(mutex);
    const int n = entry.nNumber;
    lock.unlock();
    const int16_t rc = LMR_ProtectPicture(static_cast<int16_t>(n), on ? 1 : 0);
    const std::string problem = rc == LMR_OK ? std::string() : Why(rc);
    lock.lock();
    Entry* e = Find(n);
    if (e == nullptr) return;
    e->bFailed = !problem.empty();
    if (problem.empty()) {
        // Set at once, so that an erase before the next reading already finds the picture
        // protected.
        e->info.nProtect = on ? 1 : 0;
        e->message = on ? "protected" : "no longer protected";
        // The camera rewrites the picture's information: read it again.
        if (e->eThumb != Thumb::Waiting) e->eThumb = Thumb::Waiting;
    } else {
        e->message = (on ? "protecting: " : "unprotecting: ") + problem;
    }
    PublishPicture(*e);
}

// From the highest number down, so that the numbers still to go stay put.
void CameraWorker::Erase(std::vector<int> numbers) {
    // unique removes neighbours only, hence the sort. With a duplicate left in, {3, 3} would erase
    // picture 3 and then the former picture 4, which had moved down.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    for (auto it = numbers.rbegin(); it != numbers.rend(); ++it) {
        const int n = *it;
        std::unique_lock<std::mutex> lock(mutex);
        Entry* e = Find(n);
        if (e == nullptr) continue;
        // Refused here without asking the camera; when the information is not known, the camera
        // decides.
        if (e->bInfo && e->info.nProtect != 0) {
            e->message = "protected: kept";
            e->bFailed = true;
            PublishPicture(*e);
            continue;
        }
        lock.unlock();
        const int16_t rc = LMR_ErasePicture(static_cast<int16_t>(n));
        const std::string problem = rc == LMR_OK ? std::string() : Why(rc);
        lock.lock();
        e = Find(n);
        if (e == nullptr) continue;
        if (!problem.empty()) {
            e->message = "erasing: " + problem;
            e->bFailed = true;
            PublishPicture(*e);
            continue;
        }
        // The camera is taken to close the gap, so the pictures above n move down by one: after
        // erasing 3, the former 4 is 3.
        entries.erase(entries.begin() + (n - 1));
        for (size_t i = static_cast<size_t>(n - 1); i < entries.size(); ++i)
            entries[i].nNumber = static_cast<int>(i) + 1;
        for (int& kept : fullKept)
            if (kept > n) --kept;
        SaveKnown();
        JsonWriter out;
        // n is the number at the moment of erasing; a listener that applies the events in order
        // arrives at the same numbering.
        out.BeginObject().Key("type").String("erased").Key("picture").Number(n).EndObject();
        events.Publish(out.Text());
    }
    ReadCounts();
    std::lock_guard<std::mutex> lock(mutex);
    PublishConnection();
}

void CameraWorker::Take() {
    const int16_t rc = LMR_TakePicture(0);
    // Fetched before ReadCounts, whose calls to the library could replace the cause.
    std::string problem = rc == LMR_OK ? std::string() : Why(rc);
    // Finds the new picture and adds its entry, which makes Run fetch the thumbnail.
    ReadCounts();
    std::lock_guard<std::mutex> lock(mutex);
    if (!problem.empty()) {
        JsonWriter out;
        out.BeginObject()
            .Key("type")
            .String("notice")
            .Key("error")
            .String("taking a picture: " + problem)
            .EndObject();
        events.Publish(out.Text());
    }
    PublishConnection();
}

bool CameraWorker::View(Entry& entry, uint64_t id) {
    (void)id;
    std::unique_lock<std::mutex> lock(mutex);
    const int n = entry.nNumber;
    // Already loaded: no transfer and no event, and its place in fullKept stays, so the pictures
    // leave in the order they were loaded.
    if (entry.full) return true;
    entry.state = "loading";
    PublishPicture(entry);
    lock.unlock();
    void* block = nullptr;
    const int16_t rc =
        LMR_GetPicture_Memory(static_cast<int16_t>(n), 0, &block, &CameraWorker::OnProgress);
    const std::string problem = rc == LMR_OK ? std::string() : Why(rc);
    const bool stopped = Stopped(rc);
    Bytes full = rc == LMR_OK ? BlockBytes(block) : Bytes();
    lock.lock();
    Entry* e = Find(n);
    if (e == nullptr) return true;
    e->state = e->file.empty() ? "" : "downloaded";
    if (full) {
        e->full = full;
        fullKept.push_back(n);
        // With four kept, loading a fifth lets go of the one loaded first. A reader that already
        // has its bytes keeps them through its own shared pointer.
        while (fullKept.size() > kFullKept) {
            Entry* old = Find(fullKept.front());
            if (old != nullptr) old->full.reset();
            fullKept.pop_front();
        }
    } else {
        e->message = stopped ? "loading cancelled" : "loading the picture: " + problem;
        e->bFailed = !stopped;
    }
    PublishPicture(*e);
    return !stopped;
}

void CameraWorker::SetSetting(const std::string& name, const std::string& value) {
    tagCAMERAINFO staged;
    std::memset(&staged, 0xFF, sizeof staged);  // -1 in every number: left alone
    // The fill leaves the texts without an ending zero, so both get a marker text.
    std::strcpy(staged.szSetting22, "__CamIgnore");
    std::strcpy(staged.szSetting26, "__CamIgnore");
    staged.nSize = LMR_CAMERAINFO_SIZE;
    std::string why;
    int cameraClass;
    {
        std::lock_guard<std::mutex> lock(mutex);
        cameraClass = nClass;
    }
    // The camera is written to when both checks pass; otherwise the reason is in why.
    if (lmr_cli::StageSetting(staged, name + "=" + value, why) &&
        lmr_cli::CheckForClass(staged, cameraClass, why)) {
        const int16_t rc = LMR_SetCameraInfo(&staged);
        if (rc != LMR_OK) why = Why(rc);
    }
    // Read again after a refusal too, so that the page sees what the camera holds and not what was
    // asked.
    ReadSettings();
    std::lock_guard<std::mutex> lock(mutex);
    if (why.empty())
        settingErrors.erase(name);
    else
        settingErrors[name] = why;
    JsonWriter out;
    out.BeginObject().Key("type").String("settings").EndObject();
    events.Publish(out.Text());
}

bool CameraWorker::Upload(const std::string& file, const std::string& label, uint64_t id) {
    gProgressJob = id;
    gProgressPicture = 0;
    gLastPercent = -1;
    gProgressEvents = &events;
    const int16_t before = LMR_GetNumberPicturesTaken();
    const int16_t rc = LMR_SetPicture_File(file.c_str(), &CameraWorker::OnProgress);
    // Asked before the camera is counted again, as that is another library call.
    const bool stopped = Stopped(rc);
    std::string problem = rc == LMR_OK ? std::string() : Why(rc);
    // What the camera holds says what became of the picture.
    const int16_t after = rc == LMR_OK || stopped ? LMR_GetNumberPicturesTaken() : int16_t{-1};
    // 12 before and 13 after means kept; a count that failed or was not asked for is negative and
    // proves nothing.
    const bool kept = before >= 0 && after > before;
    if (problem.empty()) {
        // A transfer that reports success still fails here when the count has not risen; with a
        // count unknown, the library's word stands.
        if (before >= 0 && after >= 0 && after <= before)
            problem = "the camera did not keep the picture (it still holds " +
                      std::to_string(after) + " picture(s))";
    }
    ReadCounts();
    std::lock_guard<std::mutex> lock(mutex);
    JsonWriter out;
    out.BeginObject().Key("type").String("upload").Key("job").Number(static_cast<int64_t>(id));
    out.Key("name").String(label);
    if (problem.empty())
        out.Key("message").String(label + " uploaded");
    else if (stopped)
        out.Key("message").String(
            "upload of " + label + " cancelled: " +
            (kept ? "the camera kept the picture all the same" : "the camera keeps nothing of it"));
    else
        out.Key("error").String("uploading " + label + ": " + problem);
    events.Publish(out.EndObject().Text());
    PublishConnection();
    return !stopped;
}

// --- what is known -------------------------------------------------------------

CameraWorker::Entry* CameraWorker::Find(int picture) {
    // Numbers start at 1. The pointer holds until entries are added or removed, so callers look
    // the picture up again after a camera call.
    if (picture < 1 || picture > static_cast<int>(entries.size())) return nullptr;
    return &entries[static_cast<size_t>(picture - 1)];
}

// With an empty key the number is all there is to go by. A known key that is gone gives 0 and not
// the number, which may belong to another picture by now.
int CameraWorker::FindByKey(const std::string& key, int fallback) const {
    if (key.empty())
        return fallback >= 1 && fallback <= static_cast<int>(entries.size()) ? fallback : 0;
    for (const Entry& e : entries)
        if (e.key == key) return e.nNumber;
    return 0;
}

// A picture being read again keeps its old thumbnail and is not counted, whereas ToCheck counts
// each one not yet read in this run.
int CameraWorker::ToCome() const {
    int n = 0;
    for (const Entry& e : entries) n += e.eThumb == Thumb::Waiting && !e.thumb ? 1 : 0;
    return n;
}

int CameraWorker::ToCheck() const {
    int n = 0;
    for (const Entry& e : entries) n += e.bChecked ? 0 : 1;
    return n;
}

// Call with the lock held. A thumbnail in hand is "ready" even while it waits to be read again or
// the second read failed.
std::string CameraWorker::PictureJson(const Entry& e) const {
    JsonWriter out;
    out.BeginObject()
        .Key("picture")
        .Number(e.nNumber)
        .Key("thumbnail")
        .String(e.thumb                     ? "ready"
                : e.eThumb == Thumb::Failed ? "failed"
                                            : "waiting")
        .Key("thumbVersion")
        .Number(e.nThumbVersion)
        .Key("hasInfo")
        .Bool(e.bInfo);
    if (e.bInfo) {
        out.Key("date")
            .String(lmr_cli::CameraDate(e.info.lTimeDate))
            .Key("width")
            .Number(e.info.lWidth)
            .Key("height")
            .Number(e.info.lHeight)
            .Key("protected")
            .Bool(e.info.nProtect != 0)
            .Key("rotation")
            .Number(e.info.nRotation)
            .Key("id")
            .String(lmr_cli::FieldText(e.info.szID, sizeof e.info.szID))
            .Key("info");
        lmr_cli::WritePictureInfoJson(out, e.info);
    }
    out.Key("error")
        .String(e.error)
        .Key("file")
        .String(e.file)
        .Key("fileRotation")
        .Number(e.nFileRotation)
        .Key("state")
        .String(e.state)
        .Key("message")
        .String(e.message)
        .Key("failed")
        .Bool(e.bFailed)
        .Key("full")
        .Bool(static_cast<bool>(e.full))
        .EndObject();
    return out.Text();
}

// Takes no lock, as StateJson and the worker call it with the lock held.
std::string CameraWorker::ConnectionJson() const {
    JsonWriter out;
    out.BeginObject()
        .Key("state")
        .String(connState)
        .Key("error")
        .String(connError)
        .Key("port")
        .String(portLabel)
        .Key("baudRate")
        .Number(lBaud)
        .Key("cameraClass")
        .Number(nClass)
        .Key("cameraClassText")
        .String(nClass >= 0 ? lmr_cli::DescribeClass(nClass) : std::string())
        .Key("cameraType")
        .String(bSettings ? lmr_cli::FieldText(settings.szSetting26, sizeof settings.szSetting26)
                          : std::string())
        .Key("picturesTaken")
        .Number(nTaken)
        .Key("picturesRemaining")
        .Number(nRemaining)
        .Key("toCome")
        .Number(ToCome())
        .Key("toCheck")
        .Number(ToCheck())
        .Key("into")
        .String(config.into)
        .EndObject();
    return out.Text();
}

void CameraWorker::PublishPicture(const Entry& e) {
    events.Publish("{\"type\":\"picture\",\"picture\":" + PictureJson(e) +
                   ",\"toCome\":" + std::to_string(ToCome()) + "}");
}

void CameraWorker::PublishConnection() {
    events.Publish("{\"type\":\"connection\",\"connection\":" + ConnectionJson() + "}");
}

// The numbers are those the request was posted with, even if erasing has moved the pictures since.
void CameraWorker::PublishJob(uint64_t id, const Job& job, const char* state,
                              const std::string& message) {
    JsonWriter out;
    out.BeginObject()
        .Key("type")
        .String("job")
        .Key("id")
        .Number(static_cast<int64_t>(id))
        .Key("kind")
        .String(KindName(job.eKind))
        .Key("state")
        .String(state)
        .Key("message")
        .String(message)
        .Key("name")
        .String(job.label)
        .Key("pictures")
        .BeginArray();
    for (int n : job.pictures) out.Number(n);
    out.EndArray().EndObject();
    events.Publish(out.Text());
}

std::string CameraWorker::StateJson() const {
    // One lock for the whole text, so that the connection, the pictures and the running request
    // belong to the same moment.
    std::lock_guard<std::mutex> lock(mutex);
    std::string out = "{\"connection\":" + ConnectionJson() + ",\"pictures\":[";
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) out += ",";
        out += PictureJson(entries[i]);
    }
    out += "],\"running\":" + std::to_string(nRunning) + "}";
    return out;
}

std::string CameraWorker::SettingsJson() const {
    std::lock_guard<std::mutex> lock(mutex);
    JsonWriter out;
    out.BeginObject().Key("error");
    const auto general = settingErrors.find("");
    out.String(general == settingErrors.end() ? std::string() : general->second);
    out.Key("settings").BeginArray();
    // Until the settings have been read once, the list is empty.
    if (bSettings) {
        for (const lmr_cli::SettingSpec& s : lmr_cli::Settings()) {
            const std::string name = s.szName;
            out.BeginObject().Key("name").String(name).Key("value");
            if (s.bText)
                out.String(
                    name == "setting22"
                        ? lmr_cli::FieldText(settings.szSetting22, sizeof settings.szSetting22)
                        : lmr_cli::FieldText(settings.szSetting26, sizeof settings.szSetting26));
            else
                out.Number(lmr_cli::SettingNumber(settings, s));
            const auto err = settingErrors.find(name);
            out.Key("writable")
                .Bool(s.bWritable && (name != "setting71" || settings.nCameraClass == 4))
                .Key("text")
                .Bool(s.bText)
                .Key("allowed")
                .String(name == "setting1" ? lmr_cli::Setting1Values(settings.nCameraClass)
                                           : s.szAllowed)
                .Key("about")
                .String(s.szAbout)
                .Key("error")
                .String(err == settingErrors.end() ? std::string() : err->second)
                .EndObject();
        }
    }
    out.EndArray().EndObject();
    return out.Text();
}

// The shared pointer keeps the bytes alive after the lock is released, even when a newer thumbnail
// takes their place. Null means there is none yet.
Bytes CameraWorker::Thumbnail(int picture) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (picture < 1 || picture > static_cast<int>(entries.size())) return nullptr;
    return entries[static_cast<size_t>(picture - 1)].thumb;
}

// Null until View has loaded it, and again once newer pictures have pushed it out.
Bytes CameraWorker::Picture(int picture) const {
    std::lock_guard<std::mutex> lock(mutex);
    if (picture < 1 || picture > static_cast<int>(entries.size())) return nullptr;
    return entries[static_cast<size_t>(picture - 1)].full;
}

}  // namespace lmr_gallery
