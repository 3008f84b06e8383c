// The command interpreter: the sysop's interactive shell, and programs the
// door runs with arguments it built itself. Programs are started without a
// shell in between, so text from a caller or a file can never become part
// of a command.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

// Runs argv[0] found through PATH; 127 when it cannot be started.
int Spawn(const std::vector<std::string>& argv) {
  pid_t child = StartProgram(argv, -1, -1);
  return child < 0 ? 127 : WaitProgram(child);
}

class RealShell : public Shell {
 public:
  int Interactive() override {
    const char* shell = std::getenv("SHELL");
    std::string program = shell != nullptr && *shell != '\0' ? shell : "/bin/sh";
    ConsoleSuspend();
    int status = 127;
    try {
      status = Spawn({program});
    } catch (...) {
      ConsoleResume();
      throw;
    }
    ConsoleResume();
    return status;
  }

  int Run(const std::vector<std::string>& argv) override { return Spawn(argv); }
};

RealShell realShell;
Shell* current = nullptr;

}  // namespace

int StartProgram(const std::vector<std::string>& argv, int inFd, int outFd, int errFd) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) RaiseErrno(errno);
  if (child == 0) {
    // The child must not inherit the door's choices about these signals.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGQUIT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    // A descriptor already in its place keeps it, open across the exec.
    if (inFd >= 0) inFd == STDIN_FILENO ? fcntl(inFd, F_SETFD, 0) : dup2(inFd, STDIN_FILENO);
    if (outFd >= 0) outFd == STDOUT_FILENO ? fcntl(outFd, F_SETFD, 0) : dup2(outFd, STDOUT_FILENO);
    if (errFd >= 0) errFd == STDERR_FILENO ? fcntl(errFd, F_SETFD, 0) : dup2(errFd, STDERR_FILENO);
    execvp(args[0], args.data());
    _exit(127);
  }
  return child;
}

int WaitProgram(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

Shell& TheShell() { return current != nullptr ? *current : realShell; }

void UseShell(Shell* shell) { current = shell; }

}  // namespace platform
