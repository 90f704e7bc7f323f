// What lmr camera tells a script and a person about what it did: one JSON
// document for each command that acts, a hook for every file written, a
// series of pictures, a log of the line for a bug report, and the progress
// line on a terminal, in a pipe and at Ctrl-C.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lmr_run.h"

namespace {

namespace fs = std::filesystem;
using lmr_run::ReadFile;
using lmr_run::Result;
using lmr_run::ValidJson;
using LmrActions = lmr_run::CameraTest;

// Each command that acts prints exactly one JSON document, naming itself,
// with an entry for each picture or file and the words of a failure.
TEST_F(LmrActions, EveryCommandThatActsPrintsOneJsonDocument) {
    StartCamera();
    ASSERT_EQ(Camera("get 1 -o one.jpg").status, 0);
    struct Row {
        const char* args;
        int status;
        std::vector<const char*> texts;  // in the document
    };
    const Row rows[] = {
        {"--json get 1 2 -d out",
         0,
         {"\"command\":\"get\"",
          "{\"picture\":1,\"file\":\"out/pict0001.jpg\",\"result\":"
          "\"downloaded\",\"bytes\":",
          "\"downloaded\":2", "\"ok\":true"}},
        {"get 1 -d out --json", 0, {"\"result\":\"skipped\"", "\"skipped\":1"}},
        {"--json get 2 --thumbnail -d out", 0, {"\"thumbnail\":true", "out/thumb0002.jpg"}},
        // A file name that is not UTF-8 is read as Latin-1: the document stays UTF-8.
        {"--json get 3 -o '\xe9t\xe9.jpg'", 0, {"\"file\":\"\xc3\xa9t\xc3\xa9.jpg\""}},
        {"--json get 9 -d out",
         1,
         {"\"result\":\"failed\"", "\"error\":\"downloading picture 9: no such picture",
          "\"ok\":false"}},
        {"sync s --json",
         0,
         {"\"command\":\"sync\"", "\"folder\":\"s\"", "\"pictures\":4", "\"downloaded\":4"}},
        {"sync s --json", 0, {"\"skipped\":4", "\"failed\":0"}},
        {"--json get-all all --thumbnails", 0, {"\"command\":\"get-all\"", "thumb0004.jpg"}},
        {"--json take", 0, {"\"command\":\"take\"", "{\"picture\":5,\"result\":\"taken\"}"}},
        {"--json put one.jpg",
         0,
         {"\"command\":\"put\"", "\"file\":\"one.jpg\",\"result\":\"uploaded\""}},
        {"--json put nothing.jpg",
         1,
         {"\"result\":\"failed\"", "\"error\":\"uploading nothing.jpg"}},
        {"--json capture -d cap",
         0,
         {"\"command\":\"capture\"", "cap/pict0007.jpg", "\"downloaded\":1"}},
        {"--json erase 7 6", 0, {"\"command\":\"erase\"", "{\"picture\":7,\"result\":\"erased\"}"}},
        {"--json protect 1 on", 0, {"{\"picture\":1,\"result\":\"protected\"}"}},
        {"--json erase-all", 0, {"\"command\":\"erase-all\"", "\"kept\":1", "\"erased\":4"}},
        {"--json erase 1",
         1,
         {"{\"picture\":1,\"result\":\"failed\",\"error\":\"erasing picture 1: "}},
        {"--json lcd 1", 0, {"\"command\":\"lcd\"", "\"mode\":1"}},
    };
    for (const Row& row : rows) {
        const Result r = Camera(row.args);
        EXPECT_EQ(r.status, row.status) << row.args << "\n" << r.out << r.err;
        std::string doc = r.out;
        if (!doc.empty() && doc.back() == '\n') doc.pop_back();
        EXPECT_EQ(doc.find('\n'), std::string::npos) << row.args << ": one line\n" << r.out;
        EXPECT_TRUE(ValidJson(doc, dir)) << row.args << "\n" << doc;
        for (const char* text : row.texts)
            EXPECT_NE(doc.find(text), std::string::npos) << row.args << ": " << text << "\n" << doc;
        // Failures go to stderr as without --json.
        if (row.status != 0) {
            EXPECT_NE(r.err.find("lmr: "), std::string::npos) << r.err;
        }
    }
}

// The hook sees the name as $1 and in LMR_FILE; a name full of shell text
// never runs as a command. A failing hook fails the run, the file stays.
TEST_F(LmrActions, TheHookGetsTheFileNameNeverAsShellText) {
    StartCamera();
    const std::string pattern = "'%n;touch INJECTED;$(touch INJECTED2) `touch INJECTED3`.jpg'";
    const Result r = Camera(
        "get 1 2 -d out --filename " + pattern +
        " --hook 'test \"$LMR_FILE\" = \"$1\" && test -s \"$1\" && printf \"%s\\n\" \"$1\" >> "
        "hooked.txt'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string hooked = ReadFile(dir / "hooked.txt");
    EXPECT_EQ(hooked,
              "out/0001;touch INJECTED;$(touch INJECTED2) `touch INJECTED3`.jpg\n"
              "out/0002;touch INJECTED;$(touch INJECTED2) `touch INJECTED3`.jpg\n");
    for (const char* planted : {"INJECTED", "INJECTED2", "INJECTED3"}) {
        EXPECT_FALSE(fs::exists(dir / planted)) << planted;
        EXPECT_FALSE(fs::exists(dir / "out" / planted)) << planted;
    }
    // Under --json the hook's output goes to stderr: stdout stays one document.
    const Result json = Camera("--json sync s --hook 'echo from the hook; exit 3'");
    EXPECT_EQ(json.status, 1) << json.out << json.err;
    EXPECT_TRUE(ValidJson(json.out, dir)) << json.out;
    EXPECT_NE(json.out.find("\"file\":\"s/pict0001.jpg\",\"result\":\"downloaded\",\"bytes\":"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"hook\":\"running the hook for s/pict0001.jpg: the hook"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"ok\":false"), std::string::npos) << json.out;
    EXPECT_NE(json.err.find("from the hook"), std::string::npos) << json.err;
    EXPECT_NE(json.err.find("lmr: running the hook for s/pict0001.jpg: the hook 'echo from the "
                            "hook; exit 3' exited with status 3"),
              std::string::npos)
        << json.err;
    EXPECT_TRUE(fs::exists(dir / "s/pict0004.jpg"));
}

// capture takes and downloads; --frames N --interval S spaces a series.
TEST_F(LmrActions, CaptureTakesAndDownloadsASeries) {
    StartCamera({"--samples", "2"});
    const auto start = std::chrono::steady_clock::now();
    const Result r = Camera("capture --frames 3 --interval 1 -d series --filename 'f-%N.jpg'");
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "series/f-3.jpg\nseries/f-4.jpg\nseries/f-5.jpg\n");
    EXPECT_GE(took, 2.0) << "three pictures one second apart";
    EXPECT_EQ(Camera("list").out.substr(0, 12), "5 picture(s)");
    EXPECT_EQ(Camera("capture --frames 0").status, 2);
    EXPECT_EQ(Camera("capture --interval -1").status, 2);
}

// --debug FILE: every byte of the line with its time, for a bug report;
// kept when Ctrl-C ends the run; refused before the camera is touched when
// it cannot be written.
TEST_F(LmrActions, TheDebugLogHoldsTheLinesExchanges) {
    StartCamera();
    const Result r = Camera("--debug line.log list");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 12), "4 picture(s)");  // the output is as without it
    const std::string log = ReadFile(dir / "line.log");
    EXPECT_EQ(log.rfind("lmr 1.", 0), 0u) << log.substr(0, 200);
    for (const char* text : {"open", "line speed 19200 baud: ok", "out 1 byte: 00",
                             // The read of register 10, the count of pictures.
                             "out 8 bytes: 1B 43 02 00 01 0A 0B 00", "in 1 byte: 06", "close"})
        EXPECT_NE(log.find(text), std::string::npos) << text;
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find(".lmr-debug-"), std::string::npos);

    const Result nowhere = Camera("--debug no/such/folder/line.log list");
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("lmr: --debug no/such/folder/line.log: cannot write the log"),
              std::string::npos)
        << nowhere.err;
    EXPECT_EQ(nowhere.out, "");

    camsim.Stop();
    StartCamera({"--samples", "4", "--pace"});
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const std::string dev = (dir / "camera").string();
        ::chdir(dir.c_str());
        ::freopen("/dev/null", "w", stdout);
        ::execl(LMR_CLI_PATH, "lmr", "camera", "-p", dev.c_str(), "--baud", "19200", "--debug",
                "stopped.log", "get", "3", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The log is under way once the download's data packets come in.
    for (int i = 0; i < 400; ++i) {
        bool data = false;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().filename().string().rfind(".lmr-debug-", 0) == 0)
                data = ReadFile(e.path()).find("in 1 byte: 02") != std::string::npos;
        if (data) break;
        ::usleep(50000);
    }
    ::kill(pid, SIGINT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_NE(ReadFile(dir / "stopped.log").find("out 12 bytes"), std::string::npos);
}

// Runs lmr on a terminal of its own, `columns` wide; what the terminal
// showed. Ctrl-C is typed once `after` appeared, unless it is empty.
std::string OnTerminal(const std::vector<std::string>& args, const fs::path& dir,
                       const std::string& after = "", unsigned short columns = 100) {
    int master = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = columns;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        ::chdir(dir.c_str());
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(LMR_CLI_PATH));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(LMR_CLI_PATH, argv.data());
        _exit(127);
    }
    std::string shown;
    bool typed = after.empty();
    char buf[4096];
    for (;;) {
        pollfd pfd{master, POLLIN, 0};
        if (::poll(&pfd, 1, 30000) <= 0) break;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;
        shown.append(buf, static_cast<size_t>(n));
        if (!typed && shown.find(after) != std::string::npos) {
            typed = true;
            const ssize_t w = ::write(master, "\x03", 1);  // Ctrl-C
            (void)w;
        }
    }
    ::close(master);
    ::waitpid(pid, nullptr, 0);
    return shown;
}

// On a terminal the line shows the place in the batch, the bytes, the rate
// and the time left, redrawn in place and ended; Ctrl-C ends it too. In a
// pipe nothing is drawn unless --progress asks; --quiet draws nothing.
TEST_F(LmrActions, TheProgressLineOnATerminalInAPipeAndAtCtrlC) {
    StartCamera({"--samples", "4", "--pace"});
    const std::string dev = (dir / "camera").string();
    const std::string shown =
        OnTerminal({"camera", "-p", dev, "--baud", "230400", "get", "1", "4", "-d", "t"}, dir);
    for (const char* text : {"1 of 2  picture 1", "2 of 2  picture 4", "kB of 44 kB", "kB/s",
                             " left", "] 100%", "\x1b[K"})
        EXPECT_NE(shown.find(text), std::string::npos) << text << "\n" << shown;
    // Each line ends before the file's name is printed: no "100%t/pict0001".
    EXPECT_NE(shown.find("\r\nt/pict0001.jpg\r\n"), std::string::npos) << shown;

    // On a narrow terminal the line still fits: a wrapped line could not be
    // redrawn in place. The label gives way, then the time left.
    const std::string stopped = OnTerminal(
        {"camera", "-p", dev, "--baud", "19200", "get", "3", "-d", "c"}, dir, "kB/s", 60);
    ASSERT_NE(stopped.find("kB/s"), std::string::npos) << stopped;
    std::string drawn = stopped;
    for (size_t at; (at = drawn.find("\x1b[K")) != std::string::npos;) drawn.replace(at, 3, "\n");
    size_t lines = 0;
    for (size_t from = 0, to; (to = drawn.find_first_of("\r\n", from)) != std::string::npos;
         from = to + 1) {
        const std::string line = drawn.substr(from, to - from);
        if (line.find("kB of") == std::string::npos) continue;
        ++lines;
        EXPECT_LT(line.size(), 60u) << line;
    }
    EXPECT_GT(lines, 0u) << stopped;
    EXPECT_NE(stopped.find("1 of 1  pictu~ ["), std::string::npos) << stopped;
    const size_t last = stopped.rfind('\r');
    ASSERT_NE(last, std::string::npos);
    // After the last redraw, the line is ended: the shell's prompt starts afresh.
    EXPECT_NE(stopped.find('\n', last + 1), std::string::npos) << stopped.substr(last);

    EXPECT_EQ(OnTerminal({"camera", "-p", dev, "--quiet", "get", "1", "-d", "q"}, dir).find('%'),
              std::string::npos);

    const Result piped = Camera("get 1 -d p");
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    const Result forced = Camera("--progress get 1 4 -d f");
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_NE(forced.err.find("\r1 of 2  picture 1"), std::string::npos) << forced.err;
    EXPECT_NE(forced.err.find("] 100%"), std::string::npos) << forced.err;
    EXPECT_EQ(forced.err.back(), '\n');
}

}  // namespace
