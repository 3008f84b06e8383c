// The node's attachable console at the door's level: the socket is opened
// for the session's node, the sysop keys of an attached viewer join the
// local keyboard's, and the sysop's two command lines (--attach, --nodes).
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/internal.h"
#include "platform/platform.h"
#include "serial/serial.h"

namespace {

std::string Activity;
// Whether the last local key came from an attached viewer (its shell key
// starts the shell there).
bool KeyFromViewer = false;

// The sysop's own directory for the node sockets of this host
// (--socket-dir), else the environment's; "" puts them in the door
// directory.
std::string SocketDir;
bool SocketDirGiven = false;

bool DigitsText(const std::string& text, int& number) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  number = std::stoi(text);
  return true;
}

// "1", or "1-2" for the second door running as node 1.
bool NodeNumberText(const std::string& text, int& node, int& instance) {
  const size_t dash = text.find('-');
  instance = 0;
  if (dash == std::string::npos) return DigitsText(text, node);
  return DigitsText(text.substr(0, dash), node) && DigitsText(text.substr(dash + 1), instance) &&
         instance >= 1;
}

}  // namespace

void SetActivity(const std::string& what) { Activity = what; }

void SetNodeSocketDir(const std::string& dir) {
  SocketDir = dir;
  SocketDirGiven = true;
}

void OpenAttachableConsole() {
  std::string socketDir = SocketDir;
  if (!SocketDirGiven) {
    const char* env = std::getenv("QUILLORY_SOCKET_DIR");
    socketDir = env != nullptr ? env : "";
  }
  bool open = platform::ConsoleServeOpen(".", socketDir, Session.NodeNumber, [] {
    UpdateTimes();
    return platform::NodeStatus{Trim(Session.UserName), Session.MinutesLeft, Activity};
  });
  const std::vector<std::string> others = platform::ConsoleServeOthers();
  if (open && !others.empty()) {
    // Nothing is hidden: both are served, and each keeps a console.
    std::string list;
    for (const std::string& other : others) list += (list.empty() ? "" : ", ") + other;
    const std::string label = platform::ConsoleServeLabel();
    platform::TellHost(
        LOG_NOTICE,
        "node " + std::to_string(Session.NodeNumber) + " is already running in this door directory (" + list +
            "); this door is served all the same as node " + label + " (quillory --attach " + label + ").",
        {SerialFd(), STDOUT_FILENO, STDIN_FILENO});
  }
}

std::string ReadLocalKey() {
  std::string key = platform::TheKeyboard().Read();
  if (!key.empty()) {
    KeyFromViewer = false;
    return key;
  }
  key = platform::ConsoleServeKey();
  if (!key.empty()) KeyFromViewer = true;
  return key;
}

bool LocalKeyWaiting() { return platform::TheKeyboard().Waiting() || platform::ConsoleServeKeyWaiting(); }

bool ShellOnAttachedConsole() {
  if (!KeyFromViewer) return false;
  // A viewer gone by now gets no shell, and the node's own console does not
  // get one in its place: on a headless node that would be the caller's line.
  platform::ConsoleViewerShell();
  return true;
}

int NodeConsoleCommand(const std::vector<std::string>& args) {
  if (args.empty()) return -1;
  if (args[0] == "--nodes" && args.size() <= 2) return platform::ListNodes(args.size() == 2 ? args[1] : ".");
  int node = 0, instance = 0;
  if (args[0] == "--attach" && (args.size() == 2 || args.size() == 3) &&
      NodeNumberText(args[1], node, instance)) {
    return platform::AttachToNode(args.size() == 3 ? args[2] : ".", node, instance);
  }
  if (args[0] != "--nodes" && args[0] != "--attach") return -1;
  std::fprintf(stderr, "usage: quillory --attach NODE[-N] [DIR]\n       quillory --nodes [DIR]\n");
  return 2;
}
