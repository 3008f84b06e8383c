// The node's attachable console at the door's level: the socket is opened
// for the session's node, the sysop keys of an attached viewer join the
// local keyboard's, and the sysop's two command lines (--attach, --nodes).
#include <cstdio>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/internal.h"
#include "platform/platform.h"

namespace {

std::string Activity;
// Whether the last local key came from an attached viewer (its shell key
// starts the shell there).
bool KeyFromViewer = false;

bool NodeNumberText(const std::string& text, int& node) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  node = std::stoi(text);
  return true;
}

}  // namespace

void SetActivity(const std::string& what) { Activity = what; }

void OpenAttachableConsole() {
  platform::ConsoleServeOpen(".", Session.NodeNumber, [] {
    UpdateTimes();
    return platform::NodeStatus{Trim(Session.UserName), Session.MinutesLeft, Activity};
  });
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
  int node = 0;
  if (args[0] == "--attach" && (args.size() == 2 || args.size() == 3) && NodeNumberText(args[1], node)) {
    return platform::AttachToNode(args.size() == 3 ? args[2] : ".", node);
  }
  if (args[0] != "--nodes" && args[0] != "--attach") return -1;
  std::fprintf(stderr, "usage: quillory --attach NODE [DIR]\n       quillory --nodes [DIR]\n");
  return 2;
}
