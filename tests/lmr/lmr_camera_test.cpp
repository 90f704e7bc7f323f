// lmr camera as a user runs it, against lmr-camsim on a pseudo-terminal that
// is named by its path (--port PATH), never through a COM number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <algorithm>
#include <atomic>
#include <thread>
#include <regex>
#include <vector>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "camsim/sample_pictures.h"
#include "lmr_run.h"

namespace {

namespace fs = std::filesystem;
using lmr_run::Lmr;
using lmr_run::ReadFile;
using lmr_run::Result;
using lmr_run::ValidJson;

// The camera fixture, with lmr camera also run in the background.
class LmrCamera : public lmr_run::CameraTest {
  protected:
    // lmr camera on the camera at 19200 baud with `args`, in the background,
    // from `dir`: standard output to /dev/null, standard error to `err` when given.
    pid_t CameraInBackground(const std::vector<std::string>& args, const fs::path& err = {}) {
        const pid_t pid = fork();
        if (pid != 0) return pid;
        const std::string dev = (dir / "camera").string();
        std::vector<const char*> argv = {"lmr", "camera", "-p", dev.c_str(), "--baud", "19200"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        ::chdir(dir.c_str());
        ::freopen("/dev/null", "w", stdout);
        if (!err.empty()) ::freopen(err.c_str(), "w", stderr);
        ::execv(LMR_CLI_PATH, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    // True once process `pid` holds a file below `folder` open: the library
    // writes into a file that has no name until it is complete.
    static bool Writing(pid_t pid, const fs::path& folder) {
        const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
        std::error_code ec;
        for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code ignored;
            if (fs::read_symlink(it->path(), ignored).string().rfind(folder.string() + "/", 0) == 0)
                return true;
        }
        return false;
    }
};

// Every usage error exits 2 before the camera is touched: no camera runs here
// and the port leads nowhere, so reaching it would give exit 1.
TEST(LmrCameraUsage, UsageErrorsExitTwoBeforeTheCameraIsTouched) {
    const fs::path dir = fs::temp_directory_path();
    const char* cases[] = {
        "camera -p /nonexistent --baud 12345 status",
        "camera -p /nonexistent status --port 10",
        "camera --port COM12 status",
        "camera --port nothing status",
        "camera -p /nonexistent lcd 2",
        "camera -p /nonexistent erase 65540",
        "camera -p /nonexistent get 65537",
        "camera -p /nonexistent get 9-5",
        "camera -p /nonexistent get 1 2 -o x.jpg",
        "camera -p /nonexistent get 1 --filename %q",
        "camera -p /nonexistent take --mode 40000",
        "camera -p /nonexistent protect 1",
        "camera -p /nonexistent settings --set nosuch=1",
        "camera -p /nonexistent settings --set setting16=1",
        "camera -p /nonexistent settings --set setting3=50",
        "camera -p /nonexistent settings --set setting71=200",
        "camera -p /nonexistent settings --set setting2=-1",
        "camera -p /nonexistent settings --set "
        "setting22=0123456789012345678901234567890123456789",
        "camera -p /nonexistent status --frobnicate",
        "camera -p /nonexistent frobnicate",
        "camera -p /nonexistent status take --mode",
        "camera",
    };
    for (const char* c : cases) {
        const Result r = Lmr(c, dir);
        EXPECT_EQ(r.status, 2) << c << "\n" << r.out << r.err;
        EXPECT_EQ(r.err.find("opening the camera"), std::string::npos) << c << "\n" << r.err;
    }
    // A command's name after an option that takes a value is that value: the
    // line is split at command names by what each command's parser defines.
    for (const char* c : {"camera -p /nonexistent take --mode list",
                          "camera -p /nonexistent take --mode list list"}) {
        const Result r = Lmr(c, dir);
        EXPECT_EQ(r.status, 2) << c;
        EXPECT_NE(r.err.find("take: --mode list is out of range"), std::string::npos) << r.err;
    }
    // An empty --port= (a script's empty variable) is as if left out; it does
    // not take the next word for its value.
    const Result empty = Lmr("camera --port= --baud 12345 status", dir);
    EXPECT_EQ(empty.status, 2);
    EXPECT_NE(empty.err.find("--baud 12345: the line speeds are"), std::string::npos) << empty.err;
    const Result help = Lmr("camera --help", dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--port"), std::string::npos);
    const Result version = Lmr("--version", dir);
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("library interface 1.20"), std::string::npos) << version.out;
}

// Options anywhere, several commands on one connection: a picture held by
// take --mode 1 is downloaded as picture 0 by the next command.
TEST_F(LmrCamera, SeveralCommandsShareOneConnection) {
    StartCamera();
    const Result r =
        Camera("take --mode 1 get 0 -o held.jpg status --port '" + (dir / "camera").string() + "'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("held as picture 0"), std::string::npos) << r.out;
    EXPECT_GT(fs::file_size(dir / "held.jpg"), 1000u);
    EXPECT_NE(r.out.find("port:               " + (dir / "camera").string()), std::string::npos)
        << r.out;
    // A separate invocation is a new connection: picture 0 is gone.
    const Result again = Camera("get 0 -o again.jpg");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("(LMR_ERR_BAD_PICTURE, -11)"), std::string::npos) << again.err;
    EXPECT_FALSE(fs::exists(dir / "again.jpg"));
}

// Command lines against one camera, in order (each row sees what the rows
// before it did): the exit status and a text the output must hold.
TEST_F(LmrCamera, CommandLinesGiveTheirStatusAndSayWhatHappened) {
    StartCamera();
    ASSERT_EQ(Camera("get 1 -o one.jpg").status, 0);
    {
        const std::string whole = ReadFile(dir / "one.jpg");
        std::ofstream(dir / "cut.jpg", std::ios::binary) << whole.substr(0, whole.size() / 3);
    }
    fs::create_directories(dir / "adir");
    struct Row {
        const char* args;
        int status;
        bool stderrText;  // the text is looked for in stderr, else in stdout
        const char* text;
    };
    const Row rows[] = {
        {"list", 0, false, "4 picture(s)"},
        {"status --baud 19200", 0, false, "line speed:         19200 baud"},
        {"get 1 3-4 -d some", 0, false, "some/pict0004.jpg"},
        {"get 2 --thumbnail -d some", 0, false, "some/thumb0002.jpg"},
        {"get 9 -o nine.jpg", 1, true,
         "downloading picture 9: no such picture: the camera holds 4 picture(s) "
         "(LMR_ERR_BAD_PICTURE, -11)"},
        {"info 5", 1, true, "no such picture"},
        {"get 1 -o adir", 1, true, "adir: is a folder, nothing written"},
        {"get 1 -o /dev/null", 0, false, "/dev/null"},
        {"protect 2 on", 0, false, "picture 2 protected"},
        {"erase 2", 1, true, "erasing picture 2:"},
        {"list", 0, false, "protected  id SAMPLE0002"},
        {"protect 2 off erase 2 list", 0, false, "3 picture(s)"},
        {"put cut.jpg", 1, true, "uploading cut.jpg:"},
        {"put one.jpg", 0, false, "one.jpg uploaded"},
        {"lcd 1 status", 0, false, "pictures taken:     4"},
        {"take", 0, false, "picture taken: 5 picture(s) in the camera"},
        {"settings --set setting3=125000", 0, false, "setting3=125000"},
        {"settings --set setting7=5 --json", 0, false, "{\"name\":\"setting7\",\"value\":5,"},
        {"get-all all --skip-existing", 0, false, "5 new, 0 skipped, 0 failed"},
        {"get-all all", 0, false, "0 new, 5 skipped, 0 failed"},
    };
    for (const Row& row : rows) {
        const Result r = Camera(row.args);
        EXPECT_EQ(r.status, row.status) << row.args << "\n" << r.out << r.err;
        EXPECT_NE((row.stderrText ? r.err : r.out).find(row.text), std::string::npos)
            << row.args << "\n"
            << r.out << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "nine.jpg"));
}

TEST_F(LmrCamera, ListAndInfoAreReadableAndTheirJsonParses) {
    StartCamera();
    const Result list = Camera("list");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("   1  2010-01-01T09:00:00  640 x 480    -          id SAMPLE0001"),
              std::string::npos)
        << list.out;
    const Result info = Camera("info 1");
    EXPECT_NE(info.out.find("time/date:   2010-01-01T09:00:00"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("shutter:     1/60 s"), std::string::npos) << info.out;
    const Result status = Camera("status");
    EXPECT_NE(status.out.find("camera class:       3 (QA64"), std::string::npos) << status.out;
    for (const char* cmd : {"list --json", "status --json", "settings --json", "info 1 2 --json",
                            "--json list info 3"}) {
        const Result j = Camera(cmd);
        EXPECT_EQ(j.status, 0) << cmd << j.err;
        // One JSON document per listing command, one per line.
        std::string rest = j.out;
        for (size_t nl; (nl = rest.find('\n')) != std::string::npos; rest.erase(0, nl + 1))
            EXPECT_TRUE(ValidJson(rest.substr(0, nl), dir)) << cmd << ": " << rest.substr(0, nl);
    }
    EXPECT_NE(Camera("list --json").out.find("\"date\":\"2010-01-03T09:00:00\""),
              std::string::npos);
}

TEST_F(LmrCamera, SettingsListEveryNameAndRefuseWithTheReason) {
    StartCamera();
    const Result all = Camera("settings");
    ASSERT_EQ(all.status, 0) << all.err;
    for (const char* name : {"setting1=", "setting2=", "setting3=", "setting6=", "setting7=",
                             "setting16=", "setting22=", "setting26=", "setting33=", "setting71="})
        EXPECT_NE(all.out.find(name), std::string::npos) << name;
    EXPECT_NE(all.out.find("takes 0, or 100 to 125000"), std::string::npos) << all.out;
    // Not-Latin-1 text is refused; Latin-1 goes to the camera and comes back as UTF-8.
    EXPECT_EQ(Camera("settings --set 'setting22=\xe2\x82\xac'").status, 2);
    const Result set = Camera("settings --set 'setting22=\xc3\xa9t\xc3\xa9' --json");
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_NE(set.out.find("\"value\":\"\xc3\xa9t\xc3\xa9\""), std::string::npos) << set.out;
    EXPECT_TRUE(ValidJson(set.out, dir));
    // A QA64 is class 3: setting71 and setting1=0 do not exist there.
    const Result s71 = Camera("settings --set setting71=60");
    EXPECT_EQ(s71.status, 1);
    EXPECT_NE(s71.err.find("only on class 4"), std::string::npos) << s71.err;
    const Result s1 = Camera("settings --set setting1=0");
    EXPECT_EQ(s1.status, 1);
    EXPECT_NE(s1.err.find("takes 1, 3, 4"), std::string::npos) << s1.err;
}

// Pictures named by position never overwrite a different picture, an
// identical one is skipped, --new remembers what came before, and the file
// times are the pictures' times.
TEST_F(LmrCamera, SyncNeverLosesAPictureAndRemembersWhatItFetched) {
    StartCamera();
    Result r = Camera("sync out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("4 new, 0 skipped, 0 failed"), std::string::npos) << r.out;
    const std::string second = ReadFile(dir / "out/pict0002.jpg");
    struct stat st;
    ASSERT_EQ(::stat((dir / "out/pict0001.jpg").c_str(), &st), 0);
    std::tm tm{};
    const time_t t = st.st_mtime;
    localtime_r(&t, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 2010);
    EXPECT_EQ(tm.tm_hour, 9);

    // Erase picture 2 and take one: positions shift.
    r = Camera("erase 2 take get-all out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out/pict0002.jpg"), second) << "the erased picture's copy is kept";
    EXPECT_TRUE(fs::exists(dir / "out/pict0002-1.jpg"));
    EXPECT_NE(r.out.find("picture 1: skipped, the same picture is in"), std::string::npos) << r.out;

    // sync after that fetches nothing it had, only the new picture.
    fs::remove_all(dir / "again");
    ASSERT_EQ(Camera("sync again").status, 0);
    r = Camera("erase 1 take sync again --filename '%Y/%i-%n.jpg'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1 new, 3 skipped, 0 failed"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir / "again/2000")) << r.out;  // the emulator's new pictures' year
    for (const auto& e : fs::recursive_directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".lmr-download-"), std::string::npos)
            << e.path();

    // --skip-existing leaves a file of the name alone.
    std::ofstream(dir / "pict0001.jpg") << "mine";
    r = Camera("get 1-2 --skip-existing");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "pict0001.jpg"), "mine");
    EXPECT_TRUE(fs::exists(dir / "pict0002.jpg"));
}

// A line that damages packets is named after the picture that showed it,
// with what helps, and sync ends with the line's health.
TEST_F(LmrCamera, ABadLineIsNamedEarlyAndSyncEndsWithTheLinesHealth) {
    StartCamera({"--samples", "2", "--fault", "corrupt:4@out:5", "--fault", "corrupt:4@out:20"});
    Result r = Camera("sync out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("2 new, 0 skipped, 0 failed"), std::string::npos) << r.out;
    const size_t advice = r.err.find("lmr: the line is bad: 6 of ");
    EXPECT_NE(advice, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("A lower --baud or a shorter cable helps", advice), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("the line is bad", advice + 10), std::string::npos) << "said once";
    // Four damaged answers each time; two of them are register values, and
    // after the first damage every picture is read twice.
    EXPECT_NE(r.out.find(", 6 damaged and sent again ("), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 picture(s) read twice, 0 camera reset(s)"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("sync --verify reads every picture twice"), std::string::npos) << r.err;

    // A clean line: the summary, no advice, and no picture in doubt.
    r = Camera("sync clean");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(", 0 damaged and sent again (0.00 %), 0 picture(s) read twice"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err.find("the line"), std::string::npos) << r.err;
}

// A camera that resets in the middle of a picture is woken where it shows,
// the picture is read again at once, and the user reads what happened.
TEST_F(LmrCamera, ACameraThatResetsIsWokenAndEveryPictureComesHome) {
    StartCamera({"--samples", "3", "--fault", "reset@out:12"});
    const Result r = Camera("get-all out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("3 new, 0 skipped, 0 failed"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("lmr: the camera reset itself; it was woken again"), std::string::npos)
        << r.err;
}

TEST_F(LmrCamera, ErrorsSayWhichPortAndWhatTheSystemSaid) {
    Result r = Lmr("camera -p '" + (dir / "nothing").string() + "' status", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find((dir / "nothing").string() + "): cannot open the port: no such file or "
                                                      "directory (LMR_ERR_OPEN_FAILED, -13)"),
              std::string::npos)
        << r.err;
    std::ofstream(dir / "plain") << "x";
    r = Lmr("camera -p '" + (dir / "plain").string() + "' status", dir);
    EXPECT_NE(r.err.find("not a serial device"), std::string::npos) << r.err;

    StartCamera({"--samples", "1", "--top-speed", "57600"});
    r = Camera("--baud 115200 status");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the camera's top speed is 57600"), std::string::npos) << r.err;

    // Another program holds the port.
    const int fd = ::open((dir / "camera").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    r = Camera("status");
    ::close(fd);
    EXPECT_NE(r.err.find("in use by another program"), std::string::npos) << r.err;

    // A folder that cannot be made names the path and the system's reason.
    std::ofstream(dir / "afile") << "x";
    r = Camera("get 1 -d afile/sub");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("afile/sub"), std::string::npos) << r.err;
}

TEST_F(LmrCamera, PutAndEraseAllSayWhatTheCameraDid) {
    StartCamera({"--samples", "3"});
    ASSERT_EQ(Camera("get 1 -o one.jpg").status, 0);
    Result r = Camera("put one.jpg");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("one.jpg uploaded"), std::string::npos);
    r = Camera("protect 2 on erase-all");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("3 picture(s) erased, 1 kept because they are protected"),
              std::string::npos)
        << r.out;
    // A picture with no information block is refused by the library; a
    // JPEG cut short may be taken by the library but not kept by the camera.
    std::ofstream(dir / "bad.jpg") << "not a picture";
    r = Camera("put bad.jpg");
    EXPECT_EQ(r.status, 1);
}

// A download stopped by a signal leaves no temporary file; one killed
// outright leaves it, and the next run in that folder removes it.
TEST_F(LmrCamera, InterruptedDownloadsLeaveNoTemporaryFiles) {
    const std::string out = (dir / "out").string();
    auto temporaries = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(out)) {
            const std::string name = e.path().filename().string();
            n += name.rfind(".lmr-download-", 0) == 0 || name.find(".lmr~") != std::string::npos;
        }
        return n;
    };
    auto writing = [&](pid_t pid) { return Writing(pid, out); };
    fs::create_directories(out);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        // Paced at 19200 baud, the megabyte picture takes about ten minutes;
        // a fresh camera each time, not one still sending the last picture.
        camsim.Stop();
        StartCamera({"--samples", "4", "--pace"});
        const pid_t pid = CameraInBackground({"get", "3", "-d", "out"});
        ASSERT_GE(pid, 0);
        for (int i = 0; i < 600 && !writing(pid); ++i) ::usleep(50000);
        ASSERT_TRUE(writing(pid)) << "the download did not start before signal " << sig;
        ::kill(pid, sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << sig;
        // Even a kill leaves nothing: the partial file never had a name.
        EXPECT_EQ(temporaries(), 0) << "signal " << sig;
    }
    // Where a file system cannot make files without a name, a killed run
    // leaves named ones; the next run in the folder removes them.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string run = ".lmr-download-" + std::to_string(gone) + "-1.part";
    std::ofstream(dir / "out" / run) << "partial";
    std::ofstream(dir / "out" / ("." + run + ".lmr~")) << "partial";
    ASSERT_EQ(temporaries(), 2);
    camsim.Stop();
    StartCamera({"--samples", "4"});
    ASSERT_EQ(Camera("get 1 -d out").status, 0);
    EXPECT_EQ(temporaries(), 0) << "the next run removes what a killed run left";
    EXPECT_FALSE(fs::exists(dir / "out/pict0003.jpg"));
}

TEST_F(LmrCamera, DetectFindsTheCameraOnItsDevice) {
    StartCamera({"--samples", "2"});
    const std::string env = "env LMR_COM3='" + (dir / "camera").string() + "' ";
    const std::string cmd = env + "'" + LMR_CLI_PATH + "' camera detect --json";
    const shell_command::Output run = shell_command::Run(cmd);
    const std::string& out = run.out;
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(ValidJson(out, dir)) << out;
    EXPECT_NE(out.find("\"port\":\"" + (dir / "camera").string() + "\",\"camera\":true"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"cameraClass\":3"), std::string::npos) << out;
}

// A failure says why in words, once, with the code last; what the user can
// do about it is named.
TEST_F(LmrCamera, EveryFailureSaysWhyInOneLine) {
    StartCamera({"--samples", "2"});
    struct Row {
        const char* args;
        int status;
        const char* says;  // in stderr
    };
    const Row rows[] = {
        {"protect 1 on erase 1", 1,
         "erasing picture 1: picture 1 is protected: the camera does not erase it "
         "(LMR_ERR_ERASE_FAILED, -16)"},
        {"protect 1 off erase-all erase-all", 1,
         "erasing all pictures: the camera holds no pictures (LMR_ERR_ERASE_FAILED, -16)"},
        {"lsit", 2, "unknown command 'lsit' (did you mean 'list'?)"},
        {"get-al x", 2, "(did you mean 'get-all'?)"},
    };
    for (const Row& row : rows) {
        const Result r = Camera(row.args);
        EXPECT_EQ(r.status, row.status) << row.args << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(row.says), std::string::npos) << row.args << "\n" << r.err;
    }
    const Result typo = Lmr("camra list", dir);
    EXPECT_EQ(typo.status, 2);
    EXPECT_NE(typo.err.find("lmr: unknown command 'camra' (did you mean 'camera'?)"),
              std::string::npos)
        << typo.err;
}

// A camera switched off in the middle of a batch: one line that says so and
// where, nothing tried after it, no complaint about closing.
TEST_F(LmrCamera, ACameraSwitchedOffMidDownloadGivesOneLine) {
    StartCamera({"--samples", "4", "--pace"});
    const fs::path err = dir / "stderr.txt";
    const pid_t pid = CameraInBackground({"get-all", "out"}, err);
    ASSERT_GE(pid, 0);
    // The first picture's file is being written: switch the camera off.
    bool started = false;
    for (int i = 0; i < 600 && !(started = Writing(pid, dir / "out")); ++i) ::usleep(50000);
    ASSERT_TRUE(started);
    camsim.Stop();
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_EQ(ReadFile(err),
              "lmr: downloading into out: the camera stopped answering during picture 1 of 4 "
              "(LMR_ERR_DOWNLOAD_FAILED, -33)\n");
}

// Outputs as Unix tools treat them, and names that never leave their folder.
TEST_F(LmrCamera, DownloadTargetsAndNamesBehaveAsOnUnix) {
    // A picture whose id holds a way up, a terminal escape and separators.
    auto sample = lmr::camsim::DefaultSamples("QA64", 1).front();
    std::string bytes(sample.picture.begin(), sample.picture.end());
    const std::string id = "SAMPLE0001", odd("../\x1b[1m/x.", 10);
    for (size_t at; (at = bytes.find(id)) != std::string::npos;) bytes.replace(at, id.size(), odd);
    fs::create_directories(dir / "store");
    std::ofstream(dir / "store" / "p.jpg", std::ios::binary) << bytes;
    StartCamera({"--pictures", (dir / "store").string()});

    const Result list = Camera("list");
    EXPECT_NE(list.out.find("id ../\\x1B[1m/x.\n"), std::string::npos) << list.out;
    Result r = Camera("get 1 --filename '%i.jpg' -d named");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "named" / "__[1m_x.jpg")) << r.out;
    r = Camera("get 1 --filename '/abs/%n.jpg' -d named");
    EXPECT_TRUE(fs::exists(dir / "named" / "abs" / "0001.jpg")) << r.out << r.err;
    for (const char* refused :
         {"get 1 --filename '../%n.jpg' -d named", "get 1 --filename 'a/../../%n.jpg'",
          "get 1 -o p.png", "get-all x --filename '%n.bmp'"}) {
        r = Camera(refused);
        EXPECT_EQ(r.status, 2) << refused << "\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "0001.jpg"));
    EXPECT_FALSE(fs::exists(dir / "p.png"));

    // Through a link to the file it leads to; the link stays.
    fs::create_directories(dir / "real");
    std::ofstream(dir / "real" / "p.jpg") << "old";
    fs::create_symlink("real/p.jpg", dir / "link.jpg");
    r = Camera("get 1 -o link.jpg");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
    EXPECT_EQ(ReadFile(dir / "real" / "p.jpg"), bytes);
    // Standard output carries the picture alone; the messages go to stderr.
    for (const char* to : {"-", "/dev/stdout"}) {
        r = Camera(std::string("list get 1 -o ") + to);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(r.out == bytes) << to << ": " << r.out.size() << " bytes";
        EXPECT_NE(r.err.find("1 picture(s)"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "-"));
}

// A full disk and a read-only folder end a batch at once, said once, naming
// the picture and the folder (never the temporary file). The folders are
// file systems of their own, in a mount namespace of the test's own.
TEST_F(LmrCamera, AFullDiskOrReadOnlyFolderEndsTheBatchInOneLine) {
    StartCamera({"--samples", "6"});
    fs::create_directories(dir / "small");
    fs::create_directories(dir / "ro");
    const std::string lmr = std::string("'") + LMR_CLI_PATH + "' camera " + port;
    std::ofstream(dir / "full.sh") << "cd '" + dir.string() +
                                          "' || exit 1\n"
                                          "mount -t tmpfs -o size=300k tmpfs small || exit 1\n"
                                          "mount -t tmpfs -o ro tmpfs ro || exit 1\n" +
                                          lmr + " get-all small 2>small.err; echo $? >small.rc\n" +
                                          lmr + " get-all ro --memory 2>ro.err; echo $? >ro.rc\n";
    ASSERT_EQ(std::system(("unshare -m sh '" + (dir / "full.sh").string() + "'").c_str()), 0)
        << "this test needs a mount namespace of its own (unshare -m)";
    EXPECT_EQ(ReadFile(dir / "small.rc"), "1\n");
    EXPECT_EQ(ReadFile(dir / "small.err"),
              "lmr: downloading picture 3 into small: the disk is full (no space left on device) "
              "(LMR_ERR_DOWNLOAD_FAILED, -33)\n");
    EXPECT_EQ(ReadFile(dir / "ro.rc"), "1\n");
    EXPECT_EQ(ReadFile(dir / "ro.err"),
              "lmr: downloading picture 1 into ro: the folder takes no new files (read-only file "
              "system) (LMR_ERR_DOWNLOAD_FAILED, -33)\n");
}

// Ports: the one named with -p is the one detect probes; a port that cannot
// be opened for want of permission says which group to join; a search says
// where it found the camera, and a failed one what it tried and what to do.
TEST_F(LmrCamera, PortsAreFoundAndNamed) {
    StartCamera({"--samples", "1"});
    Result r = Camera("detect --json");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[{\"port\":\"" + (dir / "camera").string() +
                         "\",\"camera\":true,\"cameraClass\":3,\"cameraClassText\":\"QA64: "
                         "erases pictures one by one\",\"picturesTaken\":1}]\n");
    std::string coms;
    for (int n = 1; n <= 9; ++n)
        coms += "LMR_COM" + std::to_string(n) + "='" + (dir / "none").string() + "' ";
    const shell_command::Output failed =
        shell_command::Run("env " + coms + "'" + LMR_CLI_PATH + "' camera --baud 19200 list 2>&1");
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.out.find("lmr: opening the camera: no camera answered on COM1 ("),
              std::string::npos)
        << failed.out;
    EXPECT_NE(failed.out.find("name the port with -p PORT ('lmr camera detect' lists"),
              std::string::npos)
        << failed.out;
    const shell_command::Output found = shell_command::Run(
        "env LMR_COM3='" + (dir / "camera").string() + "' '" + LMR_CLI_PATH + "' camera list 2>&1");
    EXPECT_EQ(found.status, 0) << found.out;
    EXPECT_NE(found.out.find("lmr: camera found on COM3 (" + (dir / "camera").string() + ")\n"),
              std::string::npos)
        << found.out;
    // As root, another user; otherwise a terminal its owner may not open.
    const std::string terminal = camsim.Slave();
    std::string as;
    if (::geteuid() == 0)
        as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    else
        ASSERT_EQ(::chmod(terminal.c_str(), 0), 0);
    const shell_command::Output denied =
        shell_command::Run(as + "'" + LMR_CLI_PATH + "' camera -p '" + terminal + "' status 2>&1");
    EXPECT_EQ(denied.status, 1);
    EXPECT_NE(denied.out.find("permission denied; to use " + terminal + ", join the group '"),
              std::string::npos)
        << denied.out;
}

// Every command against every failure the emulator can make: whatever lmr
// says, each failure line gives a reason in words before its code, none
// says that there is no connection, and a camera that stopped answering is
// said once.
TEST(LmrCameraFaults, EveryCommandUnderEveryFaultSaysWhy) {
    // One command of each kind: reading, downloading, changing, uploading.
    const char* commands[] = {
        "list",       "info 1",    "get 1 -o p.jpg", "get-all all",
        "take",       "erase-all", "protect 1 on",   "settings --set setting7=5",
        "put one.jpg"};
    // From the first command after the connection is open: faults that
    // outlast the library's own attempts, and damaged data from the camera.
    const char* faults[] = {"silence:12@cmd:12", "nak:1000@cmd:12", "stray:1000@cmd:12",
                            "sleep@cmd:12",      "reset@cmd:12",    "drop:6@cmd:12",
                            "corrupt:1000@out:3"};
    struct Outcome {
        std::string what, err;
        int status;
    };
    const std::regex codeOnly(": LMR_[A-Z0-9_]+ \\(-?[0-9]+\\)$");
    std::vector<std::pair<const char*, const char*>> cases;
    for (const char* fault : faults)
        for (const char* command : commands) cases.emplace_back(command, fault);
    // A few cameras at a time: each run waits for the library's attempts.
    std::atomic<size_t> next{0};
    std::vector<Outcome> outcomes(cases.size());
    auto work = [&] {
        for (size_t i; (i = next++) < cases.size();) {
            const auto [command, fault] = cases[i];
            shell_command::TestFolder folder("lmr-faults-" + std::to_string(i));
            const fs::path dir = folder.Path();
            const auto sample = lmr::camsim::DefaultSamples("QA64", 1).front();
            std::ofstream(dir / "one.jpg", std::ios::binary)
                .write(reinterpret_cast<const char*>(sample.picture.data()),
                       static_cast<std::streamsize>(sample.picture.size()));
            CCamsimProcess camsim;
            const std::string what = std::string(command) + " under " + fault;
            if (!camsim.Start(LMR_CAMSIM_PATH, {"--samples", "2", "--fault", fault})) {
                outcomes[i] = Outcome{what, "lmr-camsim did not start", -1};
                continue;
            }
            const Result r =
                Lmr(std::string("camera -p '") + camsim.Slave() + "' --baud 19200 " + command, dir);
            outcomes[i] = Outcome{what, r.err, r.status};
        }
    };
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u); ++w)
        workers.emplace_back(work);
    for (std::thread& t : workers) t.join();
    for (const Outcome& o : outcomes) {
        SCOPED_TRACE(o.what + "\n" + o.err);
        EXPECT_TRUE(o.status == 0 || o.status == 1) << o.status;
        int stopped = 0;
        std::string rest = o.err;
        for (size_t nl; (nl = rest.find('\n')) != std::string::npos; rest.erase(0, nl + 1)) {
            const std::string line = rest.substr(0, nl);
            EXPECT_EQ(line.rfind("lmr: ", 0), 0u) << line;
            EXPECT_FALSE(std::regex_search(line, codeOnly)) << line;
            EXPECT_EQ(line.find("no connection is open"), std::string::npos) << line;
            stopped += line.find("stopped answering") != std::string::npos;
        }
        EXPECT_LE(stopped, 1);
    }
}

}  // namespace
