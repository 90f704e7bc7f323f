// What the commands of 'lmr camera' share: the run (its port, the one
// connection, the failures said so far and the --json report), the base of
// every command, and the parsing of picture numbers.
#pragma once
#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lumora/lumora.h"
#include "port_names.h"
#include "run_report.h"

namespace lmr_cli {

struct CameraRun {
    PortChoice port;
    long lBaud = 0;
    bool bJson = false;
    bool bOpen = false;
    int nClass = -1;  // read on first use
    bool bFailed = false;
    RunReport report;  // --json of the commands that act
    // The camera stopped answering, or the folder takes no more files:
    // nothing more is tried, and it was said once.
    bool bEnded = false;
    // A batch in progress: "downloading into DIR", picture nCurrent of nOf.
    std::string strBatch;
    int nCurrent = 0, nOf = 0;

    // Says that `what` failed with rc, and why (the library's last cause).
    void Fail(const std::string& what, int16_t rc);
    // The same with the cause taken before later calls cleared it.
    void Fail(const std::string& what, int16_t rc, std::string cause);
    void Problem(const std::string& what, const std::string& why);
    // True for LMR_OK; otherwise Fail.
    bool Check(const std::string& what, int16_t rc);
    // Opens the connection once: on the port given, or the first that answers.
    bool Open();
    void Close();
    int CameraClass();
    // The label of the connected port: the device when one was named.
    std::string PortLabel(int number) const;
};

bool ParseInt(const std::string& s, long low, long high, long& out);
// "1 3 5-9" into picture numbers, each 0 to 32767.
bool ParsePictures(const std::vector<std::string>& items, std::vector<int>& out, std::string& why);
// A settings record that asks for every setting.
tagCAMERAINFO RequestAllSettings();

class Command {
  public:
    virtual ~Command() = default;
    // Options and arguments onto the command's own parser.
    virtual void Define(CLI::App& app) = 0;
    // Checks that need no camera; false with the reason (a usage error).
    virtual bool Validate(std::string& why) {
        (void)why;
        return true;
    }
    virtual bool NeedsCamera() const { return true; }
    // False ends the run.
    virtual bool Run(CameraRun& run) = 0;
};

// A camera command's name, its line in the help, and how to make one.
struct CommandInfo {
    const char* szName;
    const char* szAbout;
    std::function<std::unique_ptr<Command>()> make;
};

}  // namespace lmr_cli
