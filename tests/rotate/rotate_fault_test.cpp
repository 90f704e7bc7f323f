// Turns that go wrong underneath: failed writes, a full disk, a replace that
// is refused, a process killed at any moment. The source is always the
// complete old or the complete new picture, and no incomplete output stays.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "camsim/sample_pictures.h"
#include "lumora/cause.h"
#include "lumora/lumora.h"
#include "lumora/rotate_options.h"
#include "support/platform_shims/fault_injection.h"
#include "rotate_test_support.h"

namespace {

using namespace rotate_test;
using lmr::platform::ClearFaults;
using lmr::platform::FaultCall;
using lmr::platform::FaultCallCount;
using lmr::platform::InjectAction;
using lmr::platform::InjectDiskFullAfter;
using lmr::platform::InjectFault;
using lmr::platform::InjectKill;

// A camera picture of about 300 KB.
const Bytes& Picture() {
    static const Bytes picture = [] {
        lmr::camsim::SamplePictureSpec spec;
        spec.nWidth = 1024;
        spec.nHeight = 768;
        spec.nNoise = 20;
        spec.nQuality = 90;
        return lmr::camsim::MakeSamplePicture(spec).picture;
    }();
    return picture;
}

// The picture turned as a turn that succeeds leaves it, by 90 (counter-
// clockwise) or 180 degrees: the library's own turn, once, whose pixels must
// be jpegtran's turn of the picture, so that a wrong turn is never what the
// tests below expect.
const Bytes& TurnedPicture(int16_t degrees) {
    static Bytes turned[4];
    Bytes& want = turned[degrees / 90];
    if (want.empty()) {
        TempDir dir;
        WriteFile(dir.Path("pic.jpg"), Picture());
        WriteFile(dir.Path("source.jpg"), Picture());
        EXPECT_EQ(LMR_RotateFile(dir.Path("pic.jpg").c_str(), nullptr, degrees, nullptr), LMR_OK);
        want = ReadFile(dir.Path("pic.jpg"));
        const std::string peer = dir.Path("peer.jpg");
        EXPECT_TRUE(RunTool("jpegtran", std::string(degrees == 90 ? "-rotate 270" : "-rotate 180") +
                                            " -outfile " + Quoted(peer) + " " +
                                            Quoted(dir.Path("source.jpg"))))
            << "jpegtran (libjpeg-turbo-progs)";
        Image ours, theirs;
        EXPECT_TRUE(Decode(want, &ours));
        EXPECT_TRUE(Decode(ReadFile(peer), &theirs));
        EXPECT_EQ(MaxDifference(ours, theirs), 0)
            << "the turn by " << degrees << " is not jpegtran's";
    }
    return want;
}

class FaultGuard {
  public:
    FaultGuard() { ClearFaults(); }
    ~FaultGuard() { ClearFaults(); }
};

// Everything a failed turn must leave: the source as it was and nothing else.
void ExpectUntouched(const TempDir& dir, const std::string& what) {
    EXPECT_EQ(ReadFile(dir.Path("pic.jpg")), Picture()) << what;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"pic.jpg"}) << what;
}

TEST(RotateFileFaults, FailedWritesNeverReplaceTheSource) {
    FaultGuard guard;
    TempDir dir;
    const std::string pic = dir.Path("pic.jpg"), out = dir.Path("out.jpg");
    // A failed write says why in the system's words, however much of the
    // output had reached the file before it.
    struct Case {
        const char* what;
        void (*inject)();
        const char* cause;  // after "cannot be written: ", or null
    } cases[] = {
        {"disk full at once", [] { InjectDiskFullAfter(0); }, "no space left on device"},
        {"disk full after 100 bytes", [] { InjectDiskFullAfter(100); }, "no space left on device"},
        {"disk full past the first buffer", [] { InjectDiskFullAfter(20000); },
         "no space left on device"},
        {"disk full near the end", [] { InjectDiskFullAfter(Picture().size() - 3000); },
         "no space left on device"},
        {"one failed write", [] { InjectFault(FaultCall::WriteFile, 3, ERROR_WRITE_FAULT); },
         "input/output error"},
        {"flush refused", [] { InjectFault(FaultCall::FlushFileBuffers, 1, ERROR_WRITE_FAULT); },
         nullptr},
        {"position lost",
         [] { InjectFault(FaultCall::SetFilePointer, 40, ERROR_INVALID_PARAMETER, 0); }, nullptr},
    };
    for (const Case& c : cases) {
        for (const bool inPlace : {true, false}) {
            WriteFile(pic, Picture());
            // Into an existing file, which is flushed before it is replaced
            // (a new name is not flushed at all).
            if (!inPlace) WriteFile(out, Bytes(5000, 0x5A));
            ClearFaults();
            c.inject();
            const int16_t result =
                LMR_RotateFile(pic.c_str(), inPlace ? nullptr : out.c_str(), 90, nullptr);
            ClearFaults();
            EXPECT_EQ(result, LMR_ERR_ROTATE_FAILED) << c.what << (inPlace ? " in place" : "");
            if (c.cause != nullptr) {
                char cause[512] = {};
                lmr_failure_cause(cause, sizeof cause);
                EXPECT_NE(std::string(cause).find("cannot be written: " + std::string(c.cause)),
                          std::string::npos)
                    << c.what << ": " << cause;
            }
            if (!inPlace) {
                EXPECT_EQ(ReadFile(out), Bytes(5000, 0x5A)) << c.what;
                ::unlink(out.c_str());
            }
            ExpectUntouched(dir, c.what);
        }
    }
}

TEST(RotateFileFaults, RefusedReplaceKeepsTheSource) {
    FaultGuard guard;
    TempDir dir;
    const std::string pic = dir.Path("pic.jpg");
    WriteFile(pic, Picture());
    InjectFault(FaultCall::MoveFile, 1, ERROR_ACCESS_DENIED);
    EXPECT_EQ(LMR_RotateFile(pic.c_str(), nullptr, 270, nullptr), LMR_ERR_ROTATE_FAILED);
    ExpectUntouched(dir, "replace refused");

    // Neither replaced nor removed: the finished output stays beside the source.
    ClearFaults();
    InjectFault(FaultCall::MoveFile, 1, ERROR_ACCESS_DENIED);
    InjectFault(FaultCall::DeleteFile, 1, ERROR_ACCESS_DENIED);
    EXPECT_EQ(LMR_RotateFile(pic.c_str(), nullptr, 270, nullptr), LMR_ERR_ROTATE_FAILED);
    ClearFaults();
    EXPECT_EQ(ReadFile(pic), Picture());
    EXPECT_EQ(dir.List(), (std::vector<std::string>{".pic.jpg.lmr~", "pic.jpg"}));
    // The next turn clears it away.
    EXPECT_EQ(LMR_RotateFile(pic.c_str(), nullptr, 270, nullptr), LMR_OK);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"pic.jpg"});
}

// Every single failure of a read, a write or a positioning, one at a time:
// the turn either succeeds completely or leaves the source as it was.
TEST(RotateFileFaults, EveryFailingCallLeavesOldOrNew) {
    FaultGuard guard;
    TempDir dir;
    const std::string pic = dir.Path("pic.jpg");
    const Bytes& turned = TurnedPicture(90);

    for (FaultCall call : {FaultCall::ReadFile, FaultCall::WriteFile, FaultCall::SetFilePointer,
                           FaultCall::CreateFile, FaultCall::GlobalAlloc, FaultCall::CloseHandle}) {
        ClearFaults();
        WriteFile(pic, Picture());
        ASSERT_EQ(LMR_RotateFile(pic.c_str(), nullptr, 90, nullptr), LMR_OK);
        const unsigned calls = FaultCallCount(call);
        // Spread the failures over the run; every call for short runs.
        const unsigned step = calls > 30 ? calls / 30 : 1;
        for (unsigned nth = 1; nth <= calls; nth += step) {
            ClearFaults();
            WriteFile(pic, Picture());
            InjectFault(call, nth, ERROR_WRITE_FAULT);
            const int16_t result = LMR_RotateFile(pic.c_str(), nullptr, 90, nullptr);
            ClearFaults();
            const Bytes now = ReadFile(pic);
            const std::string what = "call " + std::to_string(static_cast<int>(call)) + " #" +
                                     std::to_string(nth) + " gave " + std::to_string(result);
            if (result == LMR_OK) {
                EXPECT_EQ(now, turned) << what;
            } else {
                EXPECT_EQ(now, Picture()) << what;
            }
            EXPECT_EQ(dir.List(), std::vector<std::string>{"pic.jpg"}) << what;
        }
    }
}

// A real file system that fills up while the turn is writing: another
// writer takes the rest of the space once the scan is a third done.
std::string g_filler;
bool g_filled = false;

void FillTheDisk(int16_t percent) {
    if (g_filled || percent < 40) return;
    g_filled = true;
    const int fd = ::open(g_filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    std::vector<char> block(65536, 0);
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    for (size_t size = 4096; size > 0; size /= 2)
        while (::write(fd, block.data(), size) > 0) {
        }
    ::close(fd);
}

TEST(RotateFileFaults, FileSystemFillingUpDuringTheWrite) {
    TempDir dir;
    const std::string mountPoint = dir.Path("small");
    ::mkdir(mountPoint.c_str(), 0755);
    // A small file system of its own: root and mount rights are needed.
    ASSERT_EQ(::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=2m"), 0)
        << "cannot mount a small tmpfs on " << mountPoint << ": " << std::strerror(errno)
        << " (the fault tests run as root)";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    g_filler = mountPoint + "/filler";
    const std::string pic = mountPoint + "/pic.jpg";
    for (const bool inPlace : {true, false}) {
        ::unlink(g_filler.c_str());
        WriteFile(pic, Picture());
        g_filled = false;
        const std::string source = inPlace ? pic : dir.Path("pic.jpg");
        if (!inPlace) WriteFile(source, Picture());
        const std::string target = mountPoint + "/out.jpg";
        const int16_t result =
            LMR_RotateFile(source.c_str(), inPlace ? nullptr : target.c_str(), 90, FillTheDisk);
        EXPECT_TRUE(g_filled);
        EXPECT_EQ(result, LMR_ERR_ROTATE_FAILED) << (inPlace ? "in place" : "into a new file");
        EXPECT_EQ(ReadFile(source), Picture());
        EXPECT_FALSE(FileExists(target));
        EXPECT_FALSE(FileExists(mountPoint + "/.pic.jpg.lmr~"));
    }
    // With the space back, the same turn succeeds.
    ::unlink(g_filler.c_str());
    EXPECT_EQ(LMR_RotateFile(pic.c_str(), nullptr, 90, nullptr), LMR_OK);
}

// A process killed at chosen calls of a turn in place and of a turn into an
// existing file: the target is its old or its new self, and whatever the
// kill left is gone after the next turn of that target.
TEST(RotateFileFaults, KillsAtEachStepOfTheWriteLeaveOldOrNew) {
    FaultGuard guard;
    TempDir dir;
    const std::string pic = dir.Path("pic.jpg"), out = dir.Path("out.jpg");
    const Bytes& before = Picture();
    const Bytes oldOut(5000, 0x5A);
    const Bytes& after = TurnedPicture(90);
    WriteFile(pic, before);
    ASSERT_EQ(LMR_RotateFile(pic.c_str(), out.c_str(), 90, nullptr), LMR_OK);
    ASSERT_EQ(ReadFile(out), after) << "a turn into a new file writes what a turn in place does";
    // The calls of a turn into a file that exists, as below.
    ClearFaults();
    ASSERT_EQ(LMR_RotateFile(pic.c_str(), out.c_str(), 90, nullptr), LMR_OK);
    const unsigned writes = FaultCallCount(FaultCall::WriteFile);
    const unsigned closes = FaultCallCount(FaultCall::CloseHandle);
    ClearFaults();
    struct Case {
        const char* what;
        FaultCall call;
        unsigned nth;
        bool bNew;  // the kill comes after the replace
    } cases[] = {
        {"first write", FaultCall::WriteFile, 1, false},
        {"a write halfway", FaultCall::WriteFile, writes / 2, false},
        {"last write", FaultCall::WriteFile, writes, false},
        {"the flush", FaultCall::FlushFileBuffers, 1, false},
        // Closes: the source, the new file (which then gets its name), the folder.
        {"closing the new file", FaultCall::CloseHandle, closes - 1, false},
        {"the replace", FaultCall::MoveFile, 1, false},
        {"the folder's sync", FaultCall::CloseHandle, closes, true},
    };
    for (const Case& c : cases) {
        for (const bool inPlace : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (inPlace ? " in place" : " into out.jpg"));
            const std::string& target = inPlace ? pic : out;
            WriteFile(pic, before);
            WriteFile(out, oldOut);
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                InjectKill(c.call, c.nth);
                LMR_RotateFile(pic.c_str(), inPlace ? nullptr : out.c_str(), 90, nullptr);
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "no kill";
            EXPECT_EQ(ReadFile(target), c.bNew ? after : (inPlace ? before : oldOut));
            EXPECT_EQ(ReadFile(inPlace ? out : pic), inPlace ? oldOut : before);
            ASSERT_EQ(LMR_RotateFile(pic.c_str(), inPlace ? nullptr : out.c_str(), 90, nullptr),
                      LMR_OK);
            EXPECT_EQ(dir.List(), (std::vector<std::string>{"out.jpg", "pic.jpg"}));
        }
    }
}

// A process turning a picture in place, killed inside a chosen call: in the
// middle of writes spread over the whole output, at the replace, and at the
// last close. The kill lands where it is aimed, every time.
void KillNow() {
    ::raise(SIGKILL);
}

TEST(RotateFileFaults, KilledTurnsLeaveTheOldOrTheNewPicture) {
    FaultGuard guard;
    TempDir dir;
    const std::string pic = dir.Path("pic.jpg");
    const Bytes& before = Picture();
    WriteFile(pic, before);
    ClearFaults();
    ASSERT_EQ(LMR_RotateFile(pic.c_str(), nullptr, 90, nullptr), LMR_OK);
    const unsigned writes = FaultCallCount(FaultCall::WriteFile);
    const unsigned moves = FaultCallCount(FaultCall::MoveFile);
    const unsigned closes = FaultCallCount(FaultCall::CloseHandle);
    const Bytes& after = TurnedPicture(90);
    ASSERT_EQ(ReadFile(pic), after);
    ASSERT_GE(writes, 2u);

    struct Kill {
        FaultCall call;
        unsigned nth;
    };
    std::vector<Kill> kills;
    const unsigned step = writes > 16 ? writes / 16 : 1;
    for (unsigned nth = 1; nth <= writes; nth += step) kills.push_back({FaultCall::WriteFile, nth});
    kills.push_back({FaultCall::WriteFile, writes});
    for (unsigned nth = 1; nth <= moves; ++nth) kills.push_back({FaultCall::MoveFile, nth});
    kills.push_back({FaultCall::CloseHandle, closes});

    int oldSeen = 0, newSeen = 0, leftovers = 0;
    for (const Kill& k : kills) {
        const std::string what = "kill in call " + std::to_string(static_cast<int>(k.call)) + " #" +
                                 std::to_string(k.nth);
        WriteFile(pic, before);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ClearFaults();
            InjectAction(k.call, k.nth, KillNow);
            LMR_RotateFile(pic.c_str(), nullptr, 90, nullptr);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what << ": not killed";
        const Bytes now = ReadFile(pic);
        ASSERT_TRUE(now == before || now == after)
            << what << ": the picture is neither old nor new (" << now.size() << " bytes)";
        (now == before ? oldSeen : newSeen) += 1;
        // An output cut off by the kill has no name, so a killed write leaves
        // nothing beside the picture. Only a kill between the moment the
        // finished output gets its name and the replace leaves it, under the
        // one name that the next turn of the picture clears away.
        const std::vector<std::string> names = dir.List();
        if (k.call == FaultCall::WriteFile) {
            EXPECT_EQ(now, before) << what;
            EXPECT_EQ(names, std::vector<std::string>{"pic.jpg"}) << what;
        } else if (names != std::vector<std::string>{"pic.jpg"}) {
            ++leftovers;
            EXPECT_EQ(names, (std::vector<std::string>{".pic.jpg.lmr~", "pic.jpg"})) << what;
        }
    }
    std::printf(
        "[   INFO   ] %zu kills during in-place turns of %u writes: %d left the old "
        "picture, %d the new one, %d a finished output beside it\n",
        kills.size(), writes, oldSeen, newSeen, leftovers);
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    // Whatever was left behind, the next turn works.
    WriteFile(pic, before);
    EXPECT_EQ(LMR_RotateFile(pic.c_str(), nullptr, 90, nullptr), LMR_OK);
    EXPECT_EQ(ReadFile(pic), after);
    EXPECT_EQ(dir.List(), std::vector<std::string>{"pic.jpg"});
}

// ---- turns held for a batch -------------------------------------------------

constexpr unsigned kHeld = LMR_ROTATE_HOLD | LMR_ROTATE_SYNC_FOLDER_LATER;

// What the commit reported: each held turn's name, result and cause.
struct HeldReport {
    std::string name;
    int16_t result;
    std::string cause;
};

std::vector<HeldReport> CommitHeld() {
    std::vector<HeldReport> reports;
    lmr_rotate_commit_held(
        [](const char* name, int16_t result, void* user) {
            char cause[512] = {};
            lmr_failure_cause(cause, sizeof cause);
            static_cast<std::vector<HeldReport>*>(user)->push_back({name, result, cause});
        },
        &reports);
    return reports;
}

const std::vector<std::string> kBatch = {"a.jpg", "b.jpg", "c.jpg"};

// Held turns change nothing on the disk, not even beside the pictures, until
// they are committed; then each replaces its source, in the order held. A
// second turn of a held file turns the held result (the group is committed
// first), as one turn after another would.
TEST(RotateHeldTurns, NothingChangesUntilTheCommit) {
    FaultGuard guard;
    TempDir dir;
    for (const std::string& name : kBatch) WriteFile(dir.Path(name), Picture());
    for (const std::string& name : kBatch) {
        ASSERT_EQ(lmr_rotate_file(dir.Path(name).c_str(), nullptr, 90, kHeld, nullptr), LMR_OK);
        for (const std::string& other : kBatch) EXPECT_EQ(ReadFile(dir.Path(other)), Picture());
        EXPECT_EQ(dir.List(), kBatch);
    }
    ASSERT_EQ(lmr_rotate_file(dir.Path("a.jpg").c_str(), nullptr, 90, kHeld, nullptr), LMR_OK);
    EXPECT_EQ(ReadFile(dir.Path("a.jpg")), TurnedPicture(90)) << "the group was committed early";
    const std::vector<HeldReport> reports = CommitHeld();
    ASSERT_EQ(reports.size(), 4u);
    const char* order[] = {"a.jpg", "b.jpg", "c.jpg", "a.jpg"};
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].name, dir.Path(order[i]));
        EXPECT_EQ(reports[i].result, LMR_OK) << reports[i].cause;
    }
    EXPECT_EQ(ReadFile(dir.Path("a.jpg")), TurnedPicture(180));
    EXPECT_EQ(ReadFile(dir.Path("b.jpg")), TurnedPicture(90));
    EXPECT_EQ(ReadFile(dir.Path("c.jpg")), TurnedPicture(90));
    EXPECT_EQ(dir.List(), kBatch);
    EXPECT_TRUE(CommitHeld().empty()) << "nothing is held any more";
}

// A flush of the group that fails replaces no picture, whichever file it
// fails on, and says why for each; a replace that fails costs only its own
// picture. Nothing is left beside the pictures.
TEST(RotateHeldTurns, AFailedFlushReplacesNothing) {
    FaultGuard guard;
    TempDir dir;
    struct Case {
        FaultCall call;
        unsigned nth;
        std::vector<bool> turned;
    } cases[] = {
        {FaultCall::FlushFileBuffers, 1, {false, false, false}},
        {FaultCall::FlushFileBuffers, 3, {false, false, false}},
        {FaultCall::MoveFile, 2, {true, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("call " + std::to_string(static_cast<int>(c.call)) + " #" +
                     std::to_string(c.nth));
        for (const std::string& name : kBatch) WriteFile(dir.Path(name), Picture());
        for (const std::string& name : kBatch)
            ASSERT_EQ(lmr_rotate_file(dir.Path(name).c_str(), nullptr, 90, kHeld, nullptr), LMR_OK);
        ClearFaults();
        InjectFault(c.call, c.nth, ERROR_WRITE_FAULT);
        const std::vector<HeldReport> reports = CommitHeld();
        ClearFaults();
        ASSERT_EQ(reports.size(), kBatch.size());
        for (size_t i = 0; i < kBatch.size(); ++i) {
            SCOPED_TRACE(kBatch[i]);
            EXPECT_EQ(reports[i].result, c.turned[i] ? LMR_OK : LMR_ERR_ROTATE_FAILED);
            if (!c.turned[i]) {
                EXPECT_NE(reports[i].cause, "");
            }
            if (c.call == FaultCall::FlushFileBuffers) {
                EXPECT_NE(reports[i].cause.find("cannot flush"), std::string::npos)
                    << reports[i].cause;
            }
            EXPECT_EQ(ReadFile(dir.Path(kBatch[i])), c.turned[i] ? TurnedPicture(90) : Picture());
        }
        EXPECT_EQ(dir.List(), kBatch);
    }
}

// A process killed after its turns were held, or at any step of their
// commit: every picture is its old or its complete new self. Before the
// commit nothing is left at all; during it at most a finished output under
// the name that the next turn of that picture removes.
TEST(RotateHeldTurns, KillsAroundTheCommitLeaveEachPictureOldOrNew) {
    FaultGuard guard;
    TempDir dir;
    struct Kill {
        FaultCall call;
        unsigned nth;  // 0: killed between the holds and the commit
    } kills[] = {{FaultCall::FlushFileBuffers, 0}, {FaultCall::FlushFileBuffers, 1},
                 {FaultCall::FlushFileBuffers, 3}, {FaultCall::CloseHandle, 1},
                 {FaultCall::CloseHandle, 2},      {FaultCall::MoveFile, 1},
                 {FaultCall::MoveFile, 2},         {FaultCall::MoveFile, 3}};
    int newSeen = 0;
    for (const Kill& k : kills) {
        const std::string what = "kill in call " + std::to_string(static_cast<int>(k.call)) + " #" +
                                 std::to_string(k.nth);
        for (const std::string& name : kBatch) WriteFile(dir.Path(name), Picture());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (const std::string& name : kBatch)
                lmr_rotate_file(dir.Path(name).c_str(), nullptr, 90, kHeld, nullptr);
            if (k.nth == 0) KillNow();
            ClearFaults();
            InjectAction(k.call, k.nth, KillNow);
            CommitHeld();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << what << ": not killed";
        std::vector<std::string> allowed = kBatch;
        for (const std::string& name : kBatch) {
            const Bytes now = ReadFile(dir.Path(name));
            EXPECT_TRUE(now == Picture() || now == TurnedPicture(90)) << what << ": " << name;
            if (now == TurnedPicture(90)) ++newSeen;
            if (k.call == FaultCall::FlushFileBuffers) {
                EXPECT_EQ(now, Picture()) << what;
            }
            allowed.push_back("." + name + ".lmr~");
        }
        for (const std::string& name : dir.List())
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), name), allowed.end())
                << what << ": " << name << " left";
        if (k.nth == 0) {
            EXPECT_EQ(dir.List(), kBatch) << what;
        }
        // The next batch turns every picture and clears what the kill left.
        for (const std::string& name : kBatch) WriteFile(dir.Path(name), Picture());
        for (const std::string& name : kBatch)
            ASSERT_EQ(lmr_rotate_file(dir.Path(name).c_str(), nullptr, 90, kHeld, nullptr), LMR_OK);
        for (const HeldReport& report : CommitHeld()) EXPECT_EQ(report.result, LMR_OK) << what;
        for (const std::string& name : kBatch)
            EXPECT_EQ(ReadFile(dir.Path(name)), TurnedPicture(90));
        EXPECT_EQ(dir.List(), kBatch) << what;
    }
    EXPECT_GT(newSeen, 0) << "no kill came after a replace";
}

}  // namespace
