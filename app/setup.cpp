// The sysop's two set-up modes: `--init DIR` lays out a door directory from
// the installed share files, `--check [DIR [CONFIG]]` looks one over the way
// the door will use it. Neither starts the door; --check changes nothing.
#include "app/setup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "door/door.h"
#include "platform/platform.h"

namespace {

using Words = std::vector<std::string>;

// The shipped text files with the least lines the door reads of each (0:
// any), and whether the door runs without it.
struct TextFile {
  const char* name;
  size_t lines;
  bool optional;
  const char* holds;
};
const TextFile TextFiles[] = {
    {"nfile.dat", 183, false, "the basic questions and the questionnaires"},
    {"aux1.asc", 42, false, "the status codes and the personality-test instructions"},
    {"pertest.dat", 84, false, "the personality statements"},
    {"purity.dat", 110, true, "the purity test"},
    {"template.ans", 0, false, "the record card's screen"},
    {"adult.lst", 0, true, "the names offered the adult questionnaire"},
};
const char* const ProtocolFiles[] = {"xup.bat", "xdown.bat", "yup.bat", "ydown.bat", "zup.bat", "zdown.bat"};

// Made by --init for a door directory the nodes' user (or group) shares:
// the nodes write these, and nobody else sees them.
constexpr mode_t kDataMode = 0660;
constexpr mode_t kTextMode = 0660;
constexpr mode_t kCommandMode = 0750;
constexpr mode_t kDirectoryMode = 02770;

std::string ShareDirectory() {
  auto has = [](const std::string& dir) {
    struct stat st {};
    return stat((dir + "/nfile.dat").c_str(), &st) == 0;
  };
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string exe(self, static_cast<size_t>(n));
    std::string beside = exe.substr(0, exe.rfind('/') + 1) + QUILLORY_SHARE_FROM_BIN;
    if (has(beside)) return beside;
  }
  return has(QUILLORY_SHARE_DIR) ? std::string(QUILLORY_SHARE_DIR) : std::string();
}

// Writes a new file whole or not at all, and never over one that is there:
// the content goes into a temporary beside it, which is linked to the name
// only when nothing has that name.
enum class Made { New, Kept, Failed };
Made MakeFile(const std::string& path, const std::string& content, mode_t mode) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) return Made::Kept;
  std::string temp = path.substr(0, path.rfind('/') + 1) + ".quillory-init.XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return Made::Failed;
  bool ok = fchmod(fd, mode) == 0;
  for (size_t done = 0; ok && done < content.size();) {
    ssize_t w = write(fd, content.data() + done, content.size() - done);
    if (w < 0 && errno == EINTR) continue;
    ok = w > 0;
    if (ok) done += static_cast<size_t>(w);
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  Made made = Made::Failed;
  if (ok && link(temp.c_str(), path.c_str()) == 0) made = Made::New;
  if (ok && made == Made::Failed && errno == EEXIST) made = Made::Kept;
  unlink(temp.c_str());
  return made;
}

int InitDoorDirectory(const Words& rest) {
  if (rest.size() != 1) {
    std::fprintf(stderr, "usage: quillory --init DIR\n");
    return 2;
  }
  const std::string& dir = rest[0];
  const std::string share = ShareDirectory();
  if (share.empty()) {
    std::fprintf(stderr,
                 "quillory: the share files are not installed (looked beside the program and in %s)\n",
                 QUILLORY_SHARE_DIR);
    return 1;
  }
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) {
    if (mkdir(dir.c_str(), 0700) != 0 || chmod(dir.c_str(), kDirectoryMode) != 0) {
      std::fprintf(stderr, "quillory: cannot make %s: %s\n", dir.c_str(), std::strerror(errno));
      return 1;
    }
    std::printf("made %s/ (mode 2770: the nodes' user and group, files keep its group)\n", dir.c_str());
  } else if (!S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "quillory: %s is not a directory\n", dir.c_str());
    return 1;
  }

  struct Item {
    std::string name;
    std::string content;
    mode_t mode;
  };
  std::vector<Item> items;
  try {
    for (const TextFile& f : TextFiles)
      items.push_back({f.name, platform::ReadFileBytes(share + "/" + f.name), kTextMode});
    for (const char* name : ProtocolFiles)
      items.push_back({name, platform::ReadFileBytes(share + "/" + name), kCommandMode});
  } catch (const platform::Fault& fault) {
    std::fprintf(stderr, "quillory: the share files in %s are not whole (error %d, %s)\n", share.c_str(),
                 fault.number, ErrorText(fault.number).c_str());
    return 1;
  }
  items.push_back({"qly.dat", "", kDataMode});
  items.push_back({"qly.idx", "", kDataMode});
  items.push_back({"door.cfg",
                   "/path/to/node%PCBNODE%/DOOR.SYS\nMy BBS\nSysop's First Name\nSysop's Last Name\n",
                   kTextMode});

  int failed = 0;
  for (const Item& item : items) {
    const std::string path = dir + "/" + item.name;
    switch (MakeFile(path, item.content, item.mode)) {
      case Made::New:
        std::printf("made %s\n", path.c_str());
        break;
      case Made::Kept:
        std::printf("kept %s (it was there)\n", path.c_str());
        break;
      case Made::Failed:
        std::fprintf(stderr, "quillory: cannot make %s: %s\n", path.c_str(), std::strerror(errno));
        ++failed;
        break;
    }
  }
  if (failed != 0) return 1;
  std::printf(
      "\nNext: edit %s/door.cfg: line 1 the drop file the BBS writes for a node\n"
      "(%%PCBNODE%% stands for the node's number, or give --dropfile and --node on the\n"
      "door's command line), line 2 the BBS name, lines 3 and 4 the sysop's first and\n"
      "last name. Then run: quillory --check %s door.cfg\n",
      dir.c_str(), dir.c_str());
  return 0;
}

// ---------------------------------------------------------------------------
// --check

struct Checker {
  int problems = 0;
  void Problem(const std::string& text) {
    std::printf("%s\n", text.c_str());
    ++problems;
  }
};

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

void CheckTextFiles(Checker& c) {
  for (const TextFile& f : TextFiles) {
    struct stat st {};
    if (lstat(f.name, &st) != 0) {
      if (!f.optional)
        c.Problem(std::string(f.name) + ": missing; copy it from the share files (quillory --init)");
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      c.Problem(std::string(f.name) + ": not a plain file; put the file itself there");
      continue;
    }
    // Counted by the reader the screens use, so the check and the door
    // always agree on where a line ends.
    std::string bytes;
    size_t lines = 0;
    try {
      bytes = platform::ReadFileBytes(f.name);
      lines = platform::ReadLines(f.name).size();
    } catch (const platform::Fault&) {
      c.Problem(std::string(f.name) + ": cannot be read; let the nodes' user read it (chmod 0660)");
      continue;
    }
    const std::string name = f.name;
    if (name == "pertest.dat") {
      if (lines % 3 != 0 || lines < f.lines)
        c.Problem(name + ": " + std::to_string(lines) +
                  " lines; it holds 28 statements of three lines (statement, choice A, choice B)");
    } else if (name == "purity.dat") {
      if (lines != f.lines)
        c.Problem(name + ": " + std::to_string(lines) + " lines; the test asks 110 questions, one a line");
    } else if (lines < f.lines) {
      c.Problem(name + ": " + std::to_string(lines) + " lines, the door reads " + std::to_string(f.lines) +
                " (" + f.holds + "); keep every line in its place");
    }
    if (name == "template.ans") {
      platform::AnsiScreenExtent extent = platform::MeasureAnsiScreen(bytes);
      if (extent.scrolled) c.Problem(name + ": runs past 25 rows; keep it within 80 x 25");
      if (extent.clears)
        c.Problem(name + ": clears the screen (ESC [2J); leave that out, the door clears first");
      if (extent.rowUsed[23]) c.Problem(name + ": draws on row 23; keep it free for the prompt");
    }
  }
}

// The programs a command file calls: each word that is followed by an
// option and is no word of the shell itself.
std::vector<std::string> ProgramsCalled(const std::string& script) {
  static const char* const shellWords[] = {"set",  "trap",  "exit",   "cd",    "exec",   "test",  "[",
                                           "echo", "shift", "return", "local", "export", "unset", "wait",
                                           "eval", "case",  "if",     "read",  "printf", "then",  "do"};
  std::vector<std::string> programs;
  size_t start = 0;
  while (start < script.size()) {
    size_t end = script.find('\n', start);
    if (end == std::string::npos) end = script.size();
    std::string line = script.substr(start, end - start);
    start = end + 1;
    if (line.find_first_not_of(" \t") == std::string::npos || line[line.find_first_not_of(" \t")] == '#')
      continue;
    std::vector<std::string> words;
    for (size_t at = 0; at < line.size();) {
      size_t from = line.find_first_not_of(" \t();&|", at);
      if (from == std::string::npos) break;
      size_t to = line.find_first_of(" \t();&|", from);
      if (to == std::string::npos) to = line.size();
      words.push_back(line.substr(from, to - from));
      at = to;
    }
    for (size_t i = 0; i + 1 < words.size(); ++i) {
      const std::string& w = words[i];
      if (words[i + 1].empty() || words[i + 1][0] != '-' ||
          w.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_.-") != std::string::npos)
        continue;
      bool shellWord = false;
      for (const char* s : shellWords) shellWord = shellWord || w == s;
      if (!shellWord && w[0] >= 'a' && w[0] <= 'z') programs.push_back(w);
    }
  }
  return programs;
}

void CheckCommands(Checker& c) {
  for (const char* name : ProtocolFiles) {
    std::vector<std::string> found = platform::FindCommand(name);
    if (found.empty()) {
      c.Problem(std::string(name) + ": missing; copy it from the share files (quillory --init)");
      continue;
    }
    const std::string& file = found.back();
    if (access(file.c_str(), X_OK) != 0) c.Problem(file + ": not executable; chmod 0750 " + file);
    std::string script;
    try {
      script = platform::ReadFileBytes(file, 0, 64 * 1024);
    } catch (const platform::Fault&) {
      c.Problem(file + ": cannot be read; let the nodes' user read it");
      continue;
    }
    for (const std::string& program : ProgramsCalled(script)) {
      if (platform::FindCommand(program).empty())
        c.Problem(std::string(name) + ": calls " + program + ", which is not installed" +
                  (program == "rz" || program == "sz" ? " (apt-get install lrzsz)"
                                                      : " (install it or edit the file)"));
    }
  }
}

void CheckDataFiles(Checker& c) {
  struct Data {
    const char* name;
    size_t record;
  };
  for (const Data d :
       {Data{"qly.dat", ProfileRecord::Size}, Data{"qly.idx", LastSeenRecord::Size}, Data{"LINTEL.ERR", 0}}) {
    struct stat st {};
    if (lstat(d.name, &st) != 0) continue;  // the door makes it
    const std::string name = d.name;
    if (!S_ISREG(st.st_mode)) {
      c.Problem(name + ": not a plain file; remove it, the door makes the file");
      continue;
    }
    if (d.record != 0 && st.st_size % static_cast<off_t>(d.record) != 0)
      c.Problem(name + ": " + std::to_string(st.st_size) + " bytes, not whole " + std::to_string(d.record) +
                "-byte records; restore it from a backup (MAINT keeps only whole records)");
    if (access(d.name, R_OK | W_OK) != 0 || (geteuid() == 0 && (st.st_mode & 0660) != 0660))
      c.Problem(name + ": the nodes cannot read and write it; chmod 0660 " + name +
                " and give it the nodes' user or group");
    if ((st.st_mode & 0007) != 0)
      c.Problem(name + ": mode " + Octal(st.st_mode) + " lets everyone in; chmod o-rwx " + name);
  }
  struct stat st {};
  if (stat(".", &st) == 0) {
    if (access(".", W_OK | X_OK) != 0)
      c.Problem(
          "the door directory: the nodes cannot make files in it; give it the nodes' user or group, chmod "
          "2770");
    if ((st.st_mode & 0002) != 0)
      c.Problem("the door directory: mode " + Octal(st.st_mode) +
                " lets every user plant files in it; chmod o-w (2770 for a group of nodes)");
  }
}

void CheckConfiguration(Checker& c, const std::string& config) {
  std::vector<std::string> lines;
  try {
    lines = platform::ReadLines(platform::ResolvePath(config), 6);
  } catch (const platform::Fault& fault) {
    c.Problem(config + ": cannot be read (" + ErrorText(fault.number) + ")");
    return;
  }
  if (lines.size() < 4) {
    c.Problem(config + ": " + std::to_string(lines.size()) +
              " lines; it needs four: the drop file, the BBS name, the sysop's first and last name");
    return;
  }
  std::string given = Trim(HostGiven.dropFile.empty() ? lines[0] : HostGiven.dropFile);
  if (HostGiven.dropFile.empty() && given.rfind("/path/to/", 0) == 0) {
    c.Problem(config + ": line 1 is still the example; name the drop file the BBS writes for a node");
    return;
  }
  const int node = HostGiven.node > 0 ? HostGiven.node : 1;
  for (const char* token : {"%PCBNODE%", "%WCNODEID%", "%pcbnode%", "%wcnodeid%"}) {
    for (size_t at = given.find(token); at != std::string::npos; at = given.find(token))
      given.replace(at, std::strlen(token), std::to_string(node));
  }
  const std::string path = UpperCase(given);
  if (DropFormatForPath(path) == nullptr) {
    c.Problem(config + ": line 1 names " + path +
              ", of no kind the door reads; end it in DOOR.SYS, DOOR32.SYS, DORINFOx.DEF, CALLINFO.BBS,"
              " SFDOORS.DAT, USERINFO.DAT, GTUSER.BBS, TRIBBS.SYS, PCBOARD.SYS or USERS.SYS");
    return;
  }
  const std::string found = platform::ResolvePath(path);
  const bool there = access(found.c_str(), F_OK) == 0;
  std::printf("node %d reads %s%s\n", node, there ? found.c_str() : given.c_str(),
              there ? "" : " (not there now: the BBS writes it)");
}

int CheckDoorDirectory(const Words& rest) {
  if (rest.size() > 2) {
    std::fprintf(stderr, "usage: quillory --check [DIR [CONFIG]]\n");
    return 2;
  }
  const std::string dir = rest.empty() ? "." : rest[0];
  if (chdir(dir.c_str()) != 0) {
    std::printf("%s: %s; give the door directory\n", dir.c_str(), std::strerror(errno));
    return 1;
  }
  Checker c;
  CheckTextFiles(c);
  CheckCommands(c);
  CheckDataFiles(c);
  if (rest.size() == 2) CheckConfiguration(c, rest[1]);
  if (c.problems == 0) std::printf("%s: nothing wrong\n", dir.c_str());
  return c.problems == 0 ? 0 : 1;
}

}  // namespace

int InitCommand(const std::vector<std::string>& rest) { return InitDoorDirectory(rest); }
int CheckCommand(const std::vector<std::string>& rest) { return CheckDoorDirectory(rest); }
