// Every way the library writes a file a person named, onto every kind of
// target, succeeding and failing: after each call the target is its old self
// or the complete new output, a device or pipe is written through and stays
// what it was, and no temporary file is left anywhere.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "lumora/cause.h"
#include "support/platform_shims/fault_injection.h"
#include "session_fixture.h"

namespace session {
namespace {

namespace fs = std::filesystem;
using lmr::platform::ClearFaults;
using lmr::platform::FaultCall;
using lmr::platform::InjectDiskFullAfter;
using lmr::platform::InjectFault;

Bytes ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void WriteAll(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}
std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}
struct stat LStat(const fs::path& path) {
    struct stat st = {};
    ::lstat(path.c_str(), &st);
    return st;
}

enum class Kind {
    New,
    Regular,
    ReadOnly,
    Symlink,
    DanglingLink,
    HardLink,
    CharDevice,
    Fifo,
    Directory,
    Socket
};
const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::New:
            return "new name";
        case Kind::Regular:
            return "existing file";
        case Kind::ReadOnly:
            return "read-only file";
        case Kind::Symlink:
            return "symbolic link";
        case Kind::DanglingLink:
            return "symbolic link to nothing";
        case Kind::HardLink:
            return "file with two links";
        case Kind::CharDevice:
            return "character device";
        case Kind::Fifo:
            return "FIFO";
        case Kind::Directory:
            return "directory";
        case Kind::Socket:
            return "socket";
    }
    return "?";
}

enum class Failure { None, DiskFull, FlushRefused, FullFileSystem };
const char* FailureName(Failure failure) {
    switch (failure) {
        case Failure::None:
            return "succeeding";
        case Failure::DiskFull:
            return "disk full";
        case Failure::FlushRefused:
            return "flush refused";
        case Failure::FullFileSystem:
            return "file system full";
    }
    return "?";
}

// Reads a FIFO to its end on a thread of its own; a FIFO that nobody writes
// is opened by Finish for a moment so that the reader sees its end.
class FifoReader {
  public:
    explicit FifoReader(const fs::path& path) : m_path(path) {
        m_thread = std::thread([this] {
            const int fd = ::open(m_path.c_str(), O_RDONLY);
            if (fd < 0) return;
            uint8_t buffer[65536];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                m_got.insert(m_got.end(), buffer, buffer + n);
            ::close(fd);
            m_done = true;
        });
    }
    Bytes Finish() {
        // The reader waits in its open until a writer comes: be that writer.
        for (int i = 0; i < 200 && !m_done; ++i) {
            const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
                break;
            }
            if (errno != ENXIO) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_thread.join();
        return m_got;
    }

  private:
    fs::path m_path;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    Bytes m_got;
};

class WriteTargetsTest : public SessionTest {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = fs::path(LMR_BINARY_DIR) / "session-files" / info->name();
        fs::remove_all(root);
        fs::create_directories(root / "in");
        fs::create_directories(root / "tmp");
        dir = root / "out";
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) savedTmp = old;
        hadTmp = old != nullptr;
        // Outputs gathered before they go through a device land here.
        ::setenv("TMPDIR", (root / "tmp").c_str(), 1);
        CPictureStore store;
        store.Add(MakePicture(1, 640, 480));
        StartOpen(CameraConfig(), std::move(store));
        picture = rig->model.Store().Find(1)->picture;
        source = (root / "in" / "pic.jpg").string();
        WriteAll(source, picture);
    }
    void TearDown() override {
        ClearFaults();
        if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
        if (hadTmp)
            ::setenv("TMPDIR", savedTmp.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        SessionTest::TearDown();
        fs::remove_all(root);
    }

    // A fresh folder `out` holding a target of `kind` under the name "t".
    void MakeTarget(Kind kind) {
        // The folder may be a mount point: emptied, not removed.
        fs::create_directories(dir);
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
        const fs::path t = dir / "t";
        switch (kind) {
            case Kind::New:
                break;
            case Kind::Regular:
                WriteAll(t, oldBytes);
                break;
            case Kind::ReadOnly:
                WriteAll(t, oldBytes);
                ::chmod(t.c_str(), 0444);
                break;
            case Kind::Symlink:
                WriteAll(dir / "real", oldBytes);
                fs::create_symlink("real", t);
                break;
            case Kind::DanglingLink:
                fs::create_symlink("nowhere", t);
                break;
            case Kind::HardLink:
                WriteAll(t, oldBytes);
                fs::create_hard_link(t, dir / "other");
                break;
            case Kind::CharDevice:
                // The node of /dev/null, made here: it needs the right to make nodes.
                ASSERT_EQ(::mknod(t.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0)
                    << "cannot make a device node: " << std::strerror(errno);
                break;
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(t.c_str(), 0666), 0);
                break;
            case Kind::Directory:
                fs::create_directory(t);
                break;
            case Kind::Socket: {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address = {};
                address.sun_family = AF_UNIX;
                ASSERT_LT(t.string().size(), sizeof address.sun_path);
                std::strcpy(address.sun_path, t.c_str());
                ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                ::close(fd);
                break;
            }
        }
    }

    // What a target of `kind` must be after a call that wrote `expected`
    // (`wrote`) or failed. `through` is what a FIFO's reader received.
    void ExpectTarget(Kind kind, bool wrote, const Bytes& expected, const Bytes& through,
                      const std::vector<std::string>& namesBefore) {
        const fs::path t = dir / "t";
        const struct stat st = LStat(t);
        switch (kind) {
            case Kind::New:
                if (wrote)
                    EXPECT_EQ(ReadAll(t), expected);
                else
                    EXPECT_FALSE(fs::exists(fs::symlink_status(t)));
                break;
            case Kind::Regular:
                EXPECT_EQ(ReadAll(t), wrote ? expected : oldBytes);
                break;
            case Kind::ReadOnly:
                EXPECT_FALSE(wrote);
                EXPECT_EQ(ReadAll(t), oldBytes);
                EXPECT_EQ(st.st_mode & 07777, 0444u);
                break;
            case Kind::Symlink:
                EXPECT_TRUE(S_ISLNK(st.st_mode));
                EXPECT_EQ(fs::read_symlink(t), fs::path("real"));
                EXPECT_EQ(ReadAll(dir / "real"), wrote ? expected : oldBytes);
                break;
            case Kind::DanglingLink:
                // The name gets the output; nothing is made where the link led.
                if (wrote) {
                    EXPECT_TRUE(S_ISREG(st.st_mode));
                    EXPECT_EQ(ReadAll(t), expected);
                } else {
                    EXPECT_TRUE(S_ISLNK(st.st_mode));
                }
                EXPECT_FALSE(fs::exists(dir / "nowhere"));
                break;
            case Kind::HardLink:
                EXPECT_FALSE(wrote);
                EXPECT_EQ(ReadAll(t), oldBytes);
                EXPECT_EQ(ReadAll(dir / "other"), oldBytes);
                EXPECT_EQ(st.st_nlink, 2u);
                break;
            case Kind::CharDevice:
                EXPECT_TRUE(S_ISCHR(st.st_mode));
                EXPECT_EQ(st.st_rdev, makedev(1, 3));
                break;
            case Kind::Fifo:
                EXPECT_TRUE(S_ISFIFO(st.st_mode));
                EXPECT_EQ(through, wrote ? expected : Bytes());
                break;
            case Kind::Directory:
                EXPECT_FALSE(wrote);
                EXPECT_TRUE(S_ISDIR(st.st_mode));
                EXPECT_TRUE(fs::is_empty(t));
                break;
            case Kind::Socket:
                EXPECT_FALSE(wrote);
                EXPECT_TRUE(S_ISSOCK(st.st_mode));
                break;
        }
        // Nothing beside the target, nothing in the folder for temporary files.
        std::vector<std::string> expectedNames = namesBefore;
        if ((kind == Kind::New || kind == Kind::DanglingLink) && wrote) expectedNames = {"t"};
        EXPECT_EQ(Names(dir), expectedNames);
        EXPECT_TRUE(fs::is_empty(root / "tmp"));
    }

    // The complete outputs of a quarter turn and of a conversion of the
    // source, each written onto a new name.
    void CompleteOutputs(Bytes* turned, Bytes* bitmap) {
        const std::string fresh = (root / "in" / "fresh").string();
        ASSERT_EQ(LMR_RotateFile(source.c_str(), fresh.c_str(), 90, nullptr), LMR_OK);
        *turned = ReadAll(fresh);
        ASSERT_EQ(LMR_Convert_File(source.c_str(), fresh.c_str(), nullptr), LMR_OK);
        *bitmap = ReadAll(fresh);
        fs::remove(fresh);
    }

    fs::path root, dir;
    std::string source;
    Bytes picture;
    const Bytes oldBytes = Bytes(3000, 0x42);
    std::string savedTmp;
    bool hadTmp = false;
    bool mounted = false;
};

// Takes every free block of the file system that holds `dir`.
void FillUp(const fs::path& filler) {
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::vector<char> block(65536, 0);
    for (size_t size = block.size(); size > 0; size /= 2)
        while (::write(fd, block.data(), size) > 0) {
        }
    ::close(fd);
}

TEST_F(WriteTargetsTest, EveryWriteOntoEveryKindOfTarget) {
    // The complete output of each operation, written onto a new name first.
    Bytes turned, bitmap;
    ASSERT_NO_FATAL_FAILURE(CompleteOutputs(&turned, &bitmap));
    const Bytes data(70000, 0x17);  // more than a pipe holds at once
    // The targets live on a small file system of their own, which one case
    // fills up; outputs for devices are gathered elsewhere (TMPDIR).
    fs::create_directories(dir);
    ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4m"), 0)
        << "cannot mount a small tmpfs: " << std::strerror(errno);
    mounted = true;

    struct Operation {
        const char* what;
        // Runs the write onto `target`; true when it reports success.
        std::function<bool(const std::string& target)> run;
    };
    const struct {
        Operation op;
        const Bytes& expected;
    } operations[] = {
        {{"rotate -o",
          [this](const std::string& t) {
              return LMR_RotateFile(source.c_str(), t.c_str(), 90, nullptr) == LMR_OK;
          }},
         turned},
        {{"convert",
          [this](const std::string& t) {
              return LMR_Convert_File(source.c_str(), t.c_str(), nullptr) == LMR_OK;
          }},
         bitmap},
        {{"download",
          [](const std::string& t) {
              return LMR_GetPicture_File(1, 0, t.c_str(), nullptr) == LMR_OK;
          }},
         picture},
        {{"lmr's file from memory",
          [&data](const std::string& t) {
              return lmr_write_file(t.c_str(), data.data(), data.size()) == 0;
          }},
         data},
    };
    const Kind kinds[] = {Kind::New,          Kind::Regular,  Kind::ReadOnly,   Kind::Symlink,
                          Kind::DanglingLink, Kind::HardLink, Kind::CharDevice, Kind::Fifo,
                          Kind::Directory,    Kind::Socket};
    for (const auto& o : operations) {
        for (const Kind kind : kinds) {
            for (const Failure failure : {Failure::None, Failure::DiskFull, Failure::FlushRefused,
                                          Failure::FullFileSystem}) {
                SCOPED_TRACE(std::string(o.op.what) + " onto a " + KindName(kind) + ", " +
                             FailureName(failure));
                MakeTarget(kind);
                const std::vector<std::string> before = Names(dir);
                const std::string target = (dir / "t").string();
                std::unique_ptr<FifoReader> reader;
                if (kind == Kind::Fifo) reader = std::make_unique<FifoReader>(target);
                ClearFaults();
                if (failure == Failure::DiskFull) InjectDiskFullAfter(1000);
                if (failure == Failure::FlushRefused)
                    InjectFault(FaultCall::FlushFileBuffers, 1, ERROR_WRITE_FAULT, 0);
                if (failure == Failure::FullFileSystem) FillUp(dir / "..filler");
                const bool wrote = o.op.run(target);
                ClearFaults();
                if (failure == Failure::FullFileSystem) fs::remove(dir / "..filler");
                const Bytes through = reader ? reader->Finish() : Bytes();
                // A device or pipe takes the output only once it is complete,
                // and nothing is flushed there: only a full disk stops it. A
                // new name is not flushed either: a refused flush stops only
                // what replaces something under the name.
                const bool throughDevice = kind == Kind::CharDevice || kind == Kind::Fifo;
                const bool refused = kind == Kind::ReadOnly || kind == Kind::HardLink ||
                                     kind == Kind::Directory || kind == Kind::Socket;
                const bool flushed = !throughDevice && kind != Kind::New;
                const bool fails = refused || failure == Failure::DiskFull ||
                                   (failure == Failure::FlushRefused && flushed) ||
                                   (failure == Failure::FullFileSystem && !throughDevice);
                EXPECT_EQ(wrote, !fails);
                ExpectTarget(kind, wrote, o.expected, through, before);
                if (!wrote && lmr_failure_cause(nullptr, 0) == 0 && refused) {
                    ADD_FAILURE() << "a refused target gives no reason";
                }
            }
        }
    }
}

// A file system mounted read-only: every write is refused with its reason,
// the target as it was.
TEST_F(WriteTargetsTest, AReadOnlyFileSystemRefusesEveryWriteWithItsReason) {
    fs::create_directories(dir);
    ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4m"), 0)
        << "cannot mount a small tmpfs: " << std::strerror(errno);
    mounted = true;
    const std::string t = (dir / "t").string();
    WriteAll(t, picture);
    ASSERT_EQ(::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const Bytes data(100, 1);
    const struct {
        const char* what;
        std::function<bool()> run;
    } operations[] = {
        {"rotate -o", [&] { return LMR_RotateFile(source.c_str(), t.c_str(), 90, nullptr) == 1; }},
        {"rotate in place", [&] { return LMR_RotateFile(t.c_str(), nullptr, 90, nullptr) == 1; }},
        {"convert", [&] { return LMR_Convert_File(source.c_str(), t.c_str(), nullptr) == 1; }},
        {"download", [&] { return LMR_GetPicture_File(1, 0, t.c_str(), nullptr) == 1; }},
        {"lmr's file", [&] { return lmr_write_file(t.c_str(), data.data(), data.size()) == 0; }},
    };
    for (const auto& o : operations) {
        SCOPED_TRACE(o.what);
        EXPECT_FALSE(o.run());
        char cause[256] = {};
        lmr_failure_cause(cause, sizeof cause);
        EXPECT_NE(std::string(cause).find("read-only file system"), std::string::npos)
            << "[" << cause << "]";
        EXPECT_EQ(ReadAll(t), picture);
        EXPECT_EQ(Names(dir), std::vector<std::string>{"t"});
    }
}

void KillNow() {
    ::raise(SIGKILL);
}

// The flushes made before the first replace or rename of a write.
unsigned g_flushesBeforeRename = 0;
void NoteFlushes() {
    g_flushesBeforeRename = lmr::platform::FaultCallCount(FaultCall::FlushFileBuffers);
}

// A process killed inside any call of a write, a write halfway through
// included: a new name is absent or holds the complete output, never a part
// of it, and a file replaced is its old or its complete new self. Only a
// replacement is flushed, and before it takes the name.
TEST_F(WriteTargetsTest, AKilledWriteLeavesANewNameWholeOrAbsentAndAReplacedFileOldOrNew) {
    Bytes turned, bitmap;
    ASSERT_NO_FATAL_FAILURE(CompleteOutputs(&turned, &bitmap));
    const Bytes data(70000, 0x17);
    const std::string target = (dir / "t").string();
    const struct {
        const char* what;
        std::function<bool()> run;
        const Bytes& expected;
    } operations[] = {
        {"rotate -o",
         [&] { return LMR_RotateFile(source.c_str(), target.c_str(), 90, nullptr) == LMR_OK; },
         turned},
        {"convert",
         [&] { return LMR_Convert_File(source.c_str(), target.c_str(), nullptr) == LMR_OK; },
         bitmap},
        {"download", [&] { return LMR_GetPicture_File(1, 0, target.c_str(), nullptr) == LMR_OK; },
         picture},
        {"lmr's file from memory",
         [&] { return lmr_write_file(target.c_str(), data.data(), data.size()) == 0; }, data},
    };
    const FaultCall steps[] = {FaultCall::CreateFile,       FaultCall::WriteFile,
                               FaultCall::SetEndOfFile,     FaultCall::SetFilePointer,
                               FaultCall::FlushFileBuffers, FaultCall::CloseHandle,
                               FaultCall::MoveFile,         FaultCall::DeleteFile};
    for (const auto& o : operations) {
        for (const Kind kind : {Kind::New, Kind::Regular}) {
            const std::string what = std::string(o.what) + " onto a " + KindName(kind);
            SCOPED_TRACE(what);
            // A run that is not killed gives the calls to kill in.
            MakeTarget(kind);
            ClearFaults();
            g_flushesBeforeRename = ~0u;
            lmr::platform::InjectAction(FaultCall::MoveFile, 1, NoteFlushes);
            ASSERT_TRUE(o.run());
            ASSERT_EQ(ReadAll(target), o.expected);
            std::vector<std::pair<FaultCall, unsigned>> kills;
            for (const FaultCall call : steps) {
                const unsigned calls = lmr::platform::FaultCallCount(call);
                // Writes: the first, the last and some between.
                const unsigned step = call == FaultCall::WriteFile && calls > 12 ? calls / 12 : 1;
                for (unsigned nth = 1; nth <= calls; nth += step) kills.push_back({call, nth});
                if (calls > 0 && (calls - 1) % step != 0) kills.push_back({call, calls});
            }
            if (kind == Kind::New) {
                EXPECT_EQ(lmr::platform::FaultCallCount(FaultCall::FlushFileBuffers), 0u)
                    << "a new name has nothing to lose: no flush";
            } else {
                EXPECT_GE(g_flushesBeforeRename, 1u) << "replaced before its data was flushed";
                EXPECT_NE(g_flushesBeforeRename, ~0u) << "no replace seen";
            }
            ClearFaults();

            int before = 0, after = 0;
            for (const auto& [call, nth] : kills) {
                const std::string at = "killed in call " + std::to_string(static_cast<int>(call)) +
                                       " #" + std::to_string(nth);
                MakeTarget(kind);
                const pid_t child = ::fork();
                ASSERT_GE(child, 0);
                if (child == 0) {
                    lmr::platform::InjectAction(call, nth, KillNow);
                    o.run();
                    ::_exit(0);
                }
                int status = 0;
                ::waitpid(child, &status, 0);
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                    << at << ": not killed";
                const bool present = fs::exists(fs::symlink_status(target));
                const Bytes now = present ? ReadAll(target) : Bytes();
                if (kind == Kind::New) {
                    EXPECT_TRUE(!present || now == o.expected)
                        << at << ": a part of the output (" << now.size()
                        << " bytes) under the name";
                } else {
                    EXPECT_TRUE(now == oldBytes || now == o.expected)
                        << at << ": neither old nor new (" << now.size() << " bytes)";
                }
                ((present && now == o.expected) ? after : before) += 1;
                // At most a finished output under the name the next write of
                // the target clears away.
                for (const std::string& name : Names(dir)) {
                    if (name == "t") continue;
                    EXPECT_EQ(name, ".t.lmr~") << at;
                    EXPECT_EQ(ReadAll(dir / name), o.expected) << at << ": " << name;
                }
            }
            EXPECT_GT(before, 0);
            if (kind == Kind::Regular) {
                EXPECT_GT(after, 0) << "no kill came after the replace";
            }
            // Whatever a kill left, the next write goes through and clears it.
            ASSERT_TRUE(o.run());
            EXPECT_EQ(ReadAll(target), o.expected);
            EXPECT_EQ(Names(dir), std::vector<std::string>{"t"});
        }
    }
}

// Turning in place keeps the file what it was: its permission bits, owner,
// extended attributes, and with a link the link; a file of several links is
// refused untouched.
TEST_F(WriteTargetsTest, TurningInPlaceKeepsTheFileWhatItWas) {
    const std::string fresh = (root / "in" / "fresh").string();
    ASSERT_EQ(LMR_RotateFile(source.c_str(), fresh.c_str(), 90, nullptr), LMR_OK);
    const Bytes turned = ReadAll(fresh);

    fs::create_directories(dir);
    const fs::path pic = dir / "pic.jpg";
    WriteAll(pic, picture);
    ASSERT_EQ(::chmod(pic.c_str(), 0640), 0);
    ASSERT_EQ(::chown(pic.c_str(), 1234, 2345), 0);
    ASSERT_EQ(::setxattr(pic.c_str(), "user.lmr.note", "kept", 4, 0), 0)
        << "extended attributes: " << std::strerror(errno);
    ASSERT_EQ(LMR_RotateFile(pic.c_str(), nullptr, 90, nullptr), LMR_OK);
    EXPECT_EQ(ReadAll(pic), turned);
    const struct stat st = LStat(pic);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
    char value[16] = {};
    EXPECT_EQ(::getxattr(pic.c_str(), "user.lmr.note", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");

    // A link stays a link; the file it leads to is turned.
    WriteAll(pic, picture);
    fs::create_symlink("pic.jpg", dir / "link.jpg");
    ASSERT_EQ(LMR_RotateFile((dir / "link.jpg").c_str(), nullptr, 90, nullptr), LMR_OK);
    EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
    EXPECT_EQ(ReadAll(pic), turned);

    // Two names of one file: refused with its reason, both untouched.
    fs::remove(dir / "link.jpg");
    WriteAll(pic, picture);
    fs::create_hard_link(pic, dir / "other.jpg");
    EXPECT_EQ(LMR_RotateFile(pic.c_str(), nullptr, 90, nullptr), LMR_ERR_ROTATE_TARGET);
    char cause[256] = {};
    lmr_failure_cause(cause, sizeof cause);
    EXPECT_NE(std::string(cause).find("hard links"), std::string::npos) << cause;
    EXPECT_EQ(ReadAll(pic), picture);
    EXPECT_EQ(ReadAll(dir / "other.jpg"), picture);
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"other.jpg", "pic.jpg"}));
}

}  // namespace
}  // namespace session
