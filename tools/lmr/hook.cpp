/*
 * Starts the user's command in a shell, waits for it and turns the way it ended into true or a
 * reason. Windows goes through std::system; elsewhere fork, execl and waitpid do the same in
 * separate steps.
 */
#include "hook.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace lmr_cli {

bool RunHook(const std::string& command, const std::string& file, bool stdoutToStderr,
             std::string& why) {
    // Whatever lmr has buffered goes out first, so that its earlier lines stand before the hook's
    // output.
    std::fflush(stdout);
    std::fflush(stderr);
#if defined(_WIN32)
    // cmd.exe reads only the user's text; the name is in the environment.
    if (_putenv_s("LMR_FILE", file.c_str()) != 0) {
        why = "cannot pass the file name to the hook";
        return false;
    }
    const std::string line = stdoutToStderr ? command + " 1>&2" : command;
    const int status = std::system(line.c_str());
    if (status != 0) {
        why = "the hook '" + command + "' exited with status " + std::to_string(status);
        return false;
    }
    return true;
#else
    const pid_t child = ::fork();
    if (child < 0) {
        why = std::string("cannot start the hook: ") + std::strerror(errno);
        return false;
    }
    if (child == 0) {
        // Only the child's descriptor 1 is changed; lmr's own stdout stays as it was.
        if (stdoutToStderr) ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::setenv("LMR_FILE", file.c_str(), 1);
        // sh -c CMD NAME FILE: the shell sees FILE as $1, never as text.
        ::execl("/bin/sh", "sh", "-c", command.c_str(), "lmr-hook", file.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // A signal can break off the wait (EINTR) while the hook still runs, so the wait is taken up
    // again.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            why = std::string("waiting for the hook: ") + std::strerror(errno);
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    // A shell that could not be started also ends here, as status 127 from the child's _exit.
    if (WIFEXITED(status))
        why =
            "the hook '" + command + "' exited with status " + std::to_string(WEXITSTATUS(status));
    else
        why = "the hook '" + command + "' was ended by signal " + std::to_string(WTERMSIG(status));
    return false;
#endif
}

}  // namespace lmr_cli
