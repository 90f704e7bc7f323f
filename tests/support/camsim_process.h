// lmr-camsim as a child process for the end-to-end tests: started with its
// options, its terminal's path read from its first line, stopped by its pid.
#pragma once
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

class CCamsimProcess {
  public:
    CCamsimProcess() = default;
    CCamsimProcess(const CCamsimProcess&) = delete;
    CCamsimProcess& operator=(const CCamsimProcess&) = delete;
    ~CCamsimProcess() { Stop(); }

    // program: the lmr-camsim executable. True once it printed its terminal.
    bool Start(const std::string& program, const std::vector<std::string>& options) {
        int out[2];
        if (pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<std::string> args = {program};
            args.insert(args.end(), options.begin(), options.end());
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        // The first line is the terminal's path; it comes once the link is made.
        std::string line;
        pollfd pfd{out[0], POLLIN, 0};
        char c = 0;
        while (line.find('\n') == std::string::npos) {
            if (poll(&pfd, 1, 10000) <= 0 || read(out[0], &c, 1) != 1) break;
            line += c;
        }
        close(out[0]);
        sSlave_ = line.substr(0, line.find('\n'));
        return !sSlave_.empty();
    }
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    const std::string& Slave() const { return sSlave_; }

  private:
    pid_t pid_ = -1;
    std::string sSlave_;
};
