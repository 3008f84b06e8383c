#include "fuzz/fuzz.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "app/app.h"
#include "door/door.h"
#include "tests/support/caller/caller.h"

namespace fuzz {
namespace {

const std::string& Directory() {
  // Never destroyed: the clean-up at exit still needs the name.
  static const std::string& dir = *new std::string([] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillory-fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      perror("mkdtemp");
      abort();
    }
    std::filesystem::current_path(tmpl);
    // Sessions and fatal reports log to a socket nobody listens on, not to
    // the machine's system log.
    setenv("QUILLORY_SYSLOG_SOCKET", (tmpl + "/syslog.sock").c_str(), 1);
    // The fatal report appends to LINTEL.ERR in the current directory; let
    // it, but never let the log of a long run fill the disk.
    atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Directory(), ec);
    });
    return tmpl;
  }());
  return dir;
}

platform::TestClock& Clock() {
  static platform::TestClock clock{platform::DateTime{2026, 12, 22, 10, 0, 0, 0}};
  return clock;
}

platform::FakeKeyboard& Keys() {
  static platform::FakeKeyboard keys;
  return keys;
}

std::shared_ptr<FakeLine>& LinePtr() {
  static std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
  return line;
}

}  // namespace

FakeLine& TheLine() { return *LinePtr(); }

void StartSession() {
  Directory();
  platform::UseClock(&Clock());
  platform::UseKeyboard(&Keys());
  ResetDoor();
  ResetApp();
  auto& line = LinePtr();
  line = std::make_shared<FakeLine>();
  // The opener shares ownership of this run's line, so opening it again gives back the same
  // object.
  auto fake = line;
  SetLineOpener([fake](int, bool useFossil, int16_t& status) -> std::shared_ptr<Line> {
    if (useFossil) status = 6484;
    fake->opens++;
    fake->closed = false;
    return fake;
  });
  ::unlink("LINTEL.ERR");
  StartRemoteCaller();
}

void Contain(const std::function<void()>& body) {
  try {
    body();
  } catch (const platform::ProgramEnd&) {
  } catch (const platform::Fault&) {
  }
}

std::string WriteInput(const std::string& name, std::string_view bytes) {
  std::string path = Directory() + "/" + name;
  // O_TRUNC matters when a name is used again: a shorter input would otherwise keep the tail of a
  // longer one.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) {
    perror(path.c_str());
    abort();
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) abort();
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return path;
}

}  // namespace fuzz
