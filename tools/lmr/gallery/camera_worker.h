// The one owner of the camera while the gallery runs. The library takes one
// call at a time, so every call goes through this thread, in the order the
// requests came; what is known (the list, thumbnails, picture information,
// settings) is kept here and read by the server's threads at once, without
// waiting for the line. When no request waits, the thread reads the
// thumbnails still missing, in picture order.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event_hub.h"
#include "lumora/lumora.h"
#include "sync_state.h"

namespace lmr_gallery {

using Bytes = std::shared_ptr<const std::string>;

struct GalleryConfig {
    std::string into;      // the download folder
    std::string pattern;   // names of the downloads, as sync's --filename
    std::string cacheDir;  // where thumbnails are kept between runs; empty: nowhere
};

// How the connection is opened and closed: the camera command's own steps,
// with their messages (they run on the worker's thread).
struct CameraHooks {
    std::function<bool()> open;
    std::function<void()> close;
    std::function<std::string(int)> portLabel;  // "COM2" or the device named
};

enum class JobKind {
    Download,
    TurnLeft,
    TurnRight,
    Protect,
    Unprotect,
    Erase,
    Take,
    View,
    Setting,
    Upload
};

struct Job {
    JobKind eKind = JobKind::Download;
    std::vector<int> pictures;  // by number, as the page showed them
    std::string name, value;    // a setting
    std::string file, label;    // an upload: our own copy, the name the page gave
};

class CameraWorker {
  public:
    CameraWorker(GalleryConfig config, CameraHooks hooks, EventHub& events);
    ~CameraWorker();
    CameraWorker(const CameraWorker&) = delete;
    CameraWorker& operator=(const CameraWorker&) = delete;

    void Start();
    // Queues a request; its number, or 0 with the reason it was refused.
    uint64_t Post(Job job, std::string& why);
    // Stops a queued or running request; false when it is neither.
    bool Cancel(uint64_t id);
    // Ends the running command cleanly (a download stops at its next packet),
    // drops the queue, closes the camera and ends the thread.
    void Stop();
    // The camera was closed, or could not be opened: nothing more will run.
    bool Finished() const;

    // What is known, as JSON, at once.
    std::string StateJson() const;
    std::string SettingsJson() const;
    Bytes Thumbnail(int picture) const;
    Bytes Picture(int picture) const;  // after a View request

  private:
    enum class Thumb { Waiting, Ready, Failed };
    struct Entry {
        int nNumber = 0;
        Thumb eThumb = Thumb::Waiting;
        Bytes thumb;
        int nThumbVersion = 0;
        bool bInfo = false;
        tagPICTUREINFO info{};
        std::string key;    // as the sync state keys it
        std::string error;  // why the thumbnail or its information is missing
        std::string file;   // its download, a name inside the folder
        int nFileRotation = 0;
        std::string state;    // of the last request on it: "downloading", "downloaded"...
        std::string message;  // what that request gave, for people
        bool bFailed = false;
        bool bChecked = false;  // read from the camera in this run, not only from the cache
        Bytes full;
    };
    struct Queued {
        uint64_t id;
        Job job;
        std::vector<std::string> keys;  // the pictures, found again by key when the job runs
    };

    void Run();
    bool OpenCamera();
    void ReadCounts();
    void ReadSettings();
    void LoadThumbnail(int picture);
    void RunJob(Queued& queued);
    // One picture of a job; false stops the job (cancelled).
    bool Download(Entry& entry, uint64_t id);
    bool Turn(Entry& entry, bool right, uint64_t id);
    void Protect(Entry& entry, bool on);
    void Erase(std::vector<int> numbers);
    void Take();
    bool View(Entry& entry, uint64_t id);
    void SetSetting(const std::string& name, const std::string& value);
    bool Upload(const std::string& file, const std::string& label, uint64_t id);
    void AddPicturesUpTo(int count);
    // The last run's thumbnails of this camera, shown until each is read again.
    void LoadKnown();
    void SaveKnown();  // under the lock
    std::string IndexFile() const;

    // Under the lock.
    Entry* Find(int picture);
    int FindByKey(const std::string& key, int fallback) const;
    void PublishPicture(const Entry& entry);
    void PublishConnection();
    void PublishJob(uint64_t id, const Job& job, const char* state, const std::string& message);
    std::string PictureJson(const Entry& entry) const;
    std::string ConnectionJson() const;
    int ToCome() const;   // thumbnails not shown yet
    int ToCheck() const;  // pictures not read from the camera in this run yet

    static void LMR_CALL OnProgress(int16_t percent);

    GalleryConfig config;
    CameraHooks hooks;
    EventHub& events;
    lmr_cli::SyncState sync;

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<Queued> queue;
    uint64_t nNextId = 1;
    uint64_t nRunning = 0;  // the job on the line, 0 when none
    int nRunningPicture = 0;
    bool bStopping = false;
    bool bFinished = false;

    std::vector<Entry> entries;  // picture n at n - 1
    std::string connState = "opening";
    std::string connError;
    std::string portLabel;
    long lBaud = 0;
    int nClass = -1;
    int nTaken = -1, nRemaining = -1;
    tagCAMERAINFO settings{};
    bool bSettings = false;
    std::map<std::string, std::string> settingErrors;
    std::deque<int> fullKept;  // pictures holding their whole picture, oldest first

    std::thread thread;
};

}  // namespace lmr_gallery
