// The `--` options. A mode (--help, --check, --attach, ...) runs instead of
// the door and takes the words after it; a setting (--node, --dropfile,
// --exit-status, --socket-dir) changes how the door (or the mode) runs and
// may stand anywhere. Every other word is the DOS-style command tail, as it
// always was.
#include "app/options.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/setup.h"
#include "door/door.h"

namespace {

using Words = std::vector<std::string>;

// Decides how QuilloryCommandLine treats a match: a Mode is remembered and run after the loop, a
// Flag is set at once and refuses "=value", a Value takes the text after "=" or the next word.
enum class Kind { Mode, Flag, Value };

// One row of the table that both the parser and the help text read. Kind alone decides which
// pointer is called, with no null check: a Mode row must fill run, a Flag or Value row must fill
// set.
struct LongOption {
  const char* name;
  Kind kind;
  const char* words;  // what follows it, as the usage shows it
  const char* needs;  // a setting's value, as a refusal names it
  const char* help;
  int (*run)(const Words& rest);          // a mode
  // For a Flag the result is ignored. For a Value, false ends the program with the needs text, so
  // needs must be filled there.
  bool (*set)(const std::string& value);  // a setting: false when the value is not one
};

// Declared ahead because the table points to ShowHelp while ShowHelp walks the table.
int ShowHelp(const Words&);
int ShowVersion(const Words&);
// Puts the mode's own name back in front, since the parser strips it: "--attach 3" arrives as
// {"3"} and goes on as {"--attach", "3"}.
int NodeConsole(const char* mode, const Words& rest) {
  Words args = {mode};
  args.insert(args.end(), rest.begin(), rest.end());
  return NodeConsoleCommand(args);
}

bool SetSocketDir(const std::string& value) {
  if (value.empty()) return false;
  SetNodeSocketDir(value);
  return true;
}

// The length and digit tests come first so that std::stoi can neither throw nor overflow: at most
// 99999 reaches it. The range test then keeps the cast to int16_t exact. "007" gives node 7; "0",
// "-1" and "40000" are refused.
bool SetNode(const std::string& value) {
  if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const int node = std::stoi(value);
  if (node < 1 || node > 32767) return false;
  HostGiven.node = static_cast<int16_t>(node);
  return true;
}

const LongOption Options[] = {
    {"--help", Kind::Mode, "", "", "show this summary", ShowHelp, nullptr},
    {"--version", Kind::Mode, "", "", "show the program's and the door library's versions", ShowVersion,
     nullptr},
    {"--init", Kind::Mode, "DIR", "", "lay out a new door directory from the share files", InitCommand,
     nullptr},
    {"--check", Kind::Mode, "[DIR [CONFIG]]", "", "check a door directory, change nothing", CheckCommand,
     nullptr},
    {"--attach", Kind::Mode, "NODE[-N] [DIR]", "", "show a running node's console here (Ctrl-] leaves)",
     [](const Words& rest) { return NodeConsole("--attach", rest); }, nullptr},
    {"--nodes", Kind::Mode, "[DIR]", "", "list the running nodes of a door directory",
     [](const Words& rest) { return NodeConsole("--nodes", rest); }, nullptr},
    {"--node", Kind::Value, "N", "a node number from 1 to 32767",
     "run as node N (and for %PCBNODE%, %WCNODEID%)", nullptr, SetNode},
    {"--dropfile", Kind::Value, "PATH", "a drop file's path", "the drop file (instead of CONFIG's line 1)",
     nullptr,
     [](const std::string& value) {
       HostGiven.dropFile = value;
       return !value.empty();
     }},
    {"--socket-dir", Kind::Value, "DIR", "a directory", "put the console sockets in DIR (a host's own)",
     nullptr, SetSocketDir},
    {"--exit-status", Kind::Flag, "", "", "exit 1 after a fatal error (else always 0)", nullptr,
     [](const std::string&) {
       HostGiven.exitStatus = true;
       return true;
     }},
};

// The match is exact and case-sensitive, with no abbreviations; nullptr means unknown.
const LongOption* Find(const std::string& name) {
  for (const LongOption& option : Options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

// Returns 2, apart from the 1 that --exit-status gives for a fatal error, and writes to stderr.
int Refuse(const std::string& what) {
  std::fprintf(stderr, "quillory: %s (see --help).\n", what.c_str());
  return 2;
}

int ShowHelp(const Words&) {
  std::string text =
      "Usage: quillory CONFIG [OPTION...]    a caller's session, as the BBS starts it\n"
      "       quillory LOCAL                 a local session: the sysop is the caller\n"
      "       quillory MAINT | USER | ADD    the sysop's maintenance modes\n"
      "       quillory --MODE [WORD...]      the modes below\n"
      "\n"
      "The door runs in its own directory (the door directory), where its data and\n"
      "text files are. CONFIG, the configuration file, names the drop file, the BBS\n"
      "and the sysop's first and last name, one a line.\n"
      "\n"
      "Options after CONFIG:\n"
      "  LOCAL     a local session on this terminal; no drop file is read\n"
      "  /FD       the caller is on standard input and output (a socket or terminal)\n"
      "  /NN       the serial port's IRQ (none on Linux); %IRQ% takes it from $IRQ\n"
      "  *         callers enter their own profile before they may browse\n"
      "  /RAW      a DOOR32.SYS socket without telnet (the host speaks it)\n"
      "  /UTF8     the caller's terminal takes UTF-8; /CP437: it takes code page 437\n"
      "\n"
      "Maintenance (in the door directory, with no caller):\n"
      "  MAINT     pack qly.dat: remove the profiles callers deleted\n"
      "  USER      remove every profile of a person's name\n"
      "  ADD       add a name to adult.lst\n"
      "\n";
  auto rows = [&text](bool modes) {
    for (const LongOption& option : Options) {
      // Flag and Value rows both count as settings, so two calls list the whole table.
      if ((option.kind == Kind::Mode) != modes) continue;
      std::string left = std::string("  ") + option.name + (*option.words != '\0' ? " " : "") + option.words;
      // Pads the left column to 26 characters; a longer entry is not cut, it only pushes its help
      // text to the right.
      if (left.size() < 26) left.resize(26, ' ');
      text += left + " " + option.help + "\n";
    }
  };
  text += "Modes:\n";
  rows(true);
  text += "\nSettings for a session (also written --node=N, --dropfile=PATH):\n";
  rows(false);
  text += "\nSee quillory(1).\n";
  std::fputs(text.c_str(), stdout);
  return 0;
}

int ShowVersion(const Words&) {
  std::printf("quillory %s\nLintel door library %s\n", QuilloryVersion, DoorLibraryVersion);
  return 0;
}

}  // namespace

// One pass sorts the words, and nothing runs until all have been accepted. "A.CNF /FD --node 3 *"
// stores node 3 and hands "A.CNF /FD *" to QuilloryMain.
int QuilloryCommandLine(const std::vector<std::string>& args) {
  std::string tail;
  const LongOption* mode = nullptr;
  Words modeWords;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // A bare "--" is too short to be an option and counts as an ordinary word.
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
      if (mode != nullptr) {
        modeWords.push_back(word);
      } else {
        tail += (tail.empty() ? "" : " ") + word;
      }
      continue;
    }
    // Only the first "=" splits, so "--dropfile=a=b" has the value "a=b". Without one, npos makes
    // substr take the whole word.
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const LongOption* option = Find(name);
    if (option == nullptr) return Refuse("unknown option " + name);
    if (option->kind != Kind::Value && equals != std::string::npos) return Refuse(name + " takes no value");
    if (option->kind == Kind::Mode) {
      // Naming the same mode twice is refused too.
      if (mode != nullptr) return Refuse(std::string(mode->name) + " and " + name + " are two modes");
      mode = option;
      continue;
    }
    if (option->kind == Kind::Flag) {
      option->set("");
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = word.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // Stepping i consumes the value, so it reaches neither the tail nor the mode's words. The
      // next word is taken even when it starts with "--".
      value = args[++i];
    }
    // A setting that ends the line still has an empty value here, which each Value setter rejects,
    // so a missing value gets the same message as a bad one.
    if (!option->set(value)) return Refuse(name + " needs " + option->needs);
  }
  // Run only after the loop, so settings written after the mode are already in force.
  if (mode != nullptr) return mode->run(modeWords);
  return QuilloryMain(tail);
}
