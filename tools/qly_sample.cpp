// qly-sample: appends made-up member profiles to a profile file, for trying
// the door out and for measuring it on a large gallery.
//
//   qly-sample COUNT [FILE] [--seed N] [--name "USER NAME"]
//
// FILE defaults to qly.dat in the current directory and is created when
// missing. The profiles are written after the last whole record, under an
// exclusive lock, so a door running on the same file never sees half of one.
// With --name every profile gets that BBS user name (a caller's own profiles).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"

namespace {

const char* const FirstNames[] = {"ALICE", "BRUNO", "CARMEN", "DMITRI", "EDITH", "FARID", "GRETA", "HUGO",
                                  "INES",  "JONAS", "KAREN",  "LEON",   "MAREN", "NILS",  "OLGA",  "PAVEL"};
const char* const LastNames[] = {"ABBOTT", "BERGMAN", "CASTRO", "DUVAL",    "ENGEL",  "FISCHER", "GARCIA",
                                 "HOLM",   "IVANOV",  "JANSEN", "KOWALSKI", "LARSEN", "MORENO",  "NOVAK"};
const char* const Cities[] = {"SPRINGFIELD, IL", "PORTLAND, OR", "AUSTIN, TX", "HALIFAX, NS",
                              "DULUTH, MN",      "TAMPA, FL",    "BOISE, ID",  "SALEM, MA"};
const char* const Hair[] = {"BLACK", "BROWN", "BLOND", "RED", "GREY", "NONE"};
const char* const Eyes[] = {"BROWN", "BLUE", "GREEN", "HAZEL", "GREY"};
const char* const Signs[] = {"ARIES", "TAURUS",  "GEMINI",      "CANCER",    "LEO",      "VIRGO",
                             "LIBRA", "SCORPIO", "SAGITTARIUS", "CAPRICORN", "AQUARIUS", "PISCES"};
const char* const Regions[] = {"NE", "SE", "MW", "SW", "NW", "CA"};
const char* const Jobs[] = {"SYSTEMS ANALYST", "NURSE",     "TEACHER",   "TRUCK DRIVER",
                            "STUDENT",         "MACHINIST", "LIBRARIAN", "CHEF"};
const char* const Status[] = {"S", "M", "D", "W", "LTR"};
const char* const About[] = {"Been calling boards since the 2400 baud days.",
                             "Likes door games, long walks and a good ANSI.",
                             "Runs a two-node board on weekends.", "Collects old modems and older jokes.",
                             "Looking for pen pals who still write real letters."};

template <size_t N>
const char* Pick(const char* const (&list)[N], uint32_t& state) {
  // A small LCG is enough: the data only has to look varied and be repeatable.
  state = state * 1664525u + 1013904223u;
  return list[(state >> 8) % N];
}

ProfileRecord MakeProfile(uint32_t& state, long index, const std::string& fixedName) {
  ProfileRecord p;
  std::string first = Pick(FirstNames, state), last = Pick(LastNames, state);
  p.UserName = fixedName.empty() ? first + " " + last + " " + std::to_string(index) : fixedName;
  p.Alias = first.substr(0, 3) + last.substr(0, 3) + std::to_string(index);
  p.Location = Pick(Cities, state);
  p.DateEntered = static_cast<int32_t>(2460000 + (state >> 4) % 1400);
  p.Age = static_cast<int16_t>(18 + (state >> 12) % 60);
  p.Hair = Pick(Hair, state);
  p.Eyes = Pick(Eyes, state);
  p.Weight = static_cast<int16_t>(100 + (state >> 9) % 150);
  p.Height = static_cast<int16_t>(58 + (state >> 10) % 20);
  p.Money = static_cast<int32_t>((state >> 6) % 200000);
  p.Zodiac = Pick(Signs, state);
  p.Region = Pick(Regions, state);
  p.Country = "USA";
  // As the purity test leaves it: the score of so many yes answers out of
  // 110, or "N/A" for a member who met no test.
  p.PurityScore =
      (state >> 5) % 8 == 0 ? "N/A" : PurityText(100 - 0.909F * static_cast<float>((state >> 8) % 111));
  p.PersonalityType = {(state & 1) ? "INTROVERT" : "EXTROVERT", (state & 2) ? "INTUITIVE" : "SENSITIVE",
                       (state & 4) ? "THINKER" : "FEELER"};
  for (auto& line : p.About) line = Pick(About, state);
  p.Education = static_cast<int16_t>(10 + (state >> 7) % 10);
  p.Job = Pick(Jobs, state);
  p.Status = Pick(Status, state);
  for (size_t i = 0; i < 10; ++i)
    p.Answers[i] = std::string(1, static_cast<char>('A' + (state >> (i + 3)) % 10));
  p.PictureFile = "NONE";
  return p;
}

int Usage() {
  std::fprintf(stderr, "usage: qly-sample COUNT [FILE] [--seed N] [--name \"USER NAME\"]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long count = -1;
  std::string path = "qly.dat", name;
  uint32_t state = 1;
  bool havePath = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--seed" && i + 1 < argc) {
      state = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--name" && i + 1 < argc) {
      name = argv[++i];
    } else if (count < 0) {
      char* end = nullptr;
      count = std::strtol(arg.c_str(), &end, 10);
      if (*end != '\0' || count < 0) return Usage();
    } else if (!havePath) {
      path = arg;
      havePath = true;
    } else {
      return Usage();
    }
  }
  if (count < 0) return Usage();

  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
  if (fd < 0) {
    std::fprintf(stderr, "qly-sample: %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_SETLKW, &lock) != 0) {
    std::fprintf(stderr, "qly-sample: cannot lock %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
  }
  struct stat st {};
  fstat(fd, &st);
  off_t at = st.st_size / static_cast<off_t>(ProfileRecord::Size) * static_cast<off_t>(ProfileRecord::Size);
  long first = at / static_cast<off_t>(ProfileRecord::Size) + 1;

  // Written in large pieces: a hundred thousand profiles take a moment, not
  // a hundred thousand system calls.
  std::vector<uint8_t> chunk;
  chunk.reserve(ProfileRecord::Size * 1024);
  auto flush = [&]() -> bool {
    size_t done = 0;
    while (done < chunk.size()) {
      ssize_t w = pwrite(fd, chunk.data() + done, chunk.size() - done, at);
      if (w < 0 && errno == EINTR) continue;
      if (w == 0) errno = ENOSPC;
      if (w <= 0) return false;
      done += static_cast<size_t>(w);
      at += w;
    }
    chunk.clear();
    return true;
  };
  for (long i = 0; i < count; ++i) {
    auto bytes = MakeProfile(state, first + i, name).Encode();
    chunk.insert(chunk.end(), bytes.begin(), bytes.end());
    if (chunk.size() >= ProfileRecord::Size * 1024 && !flush()) break;
  }
  bool ok = flush();
  if (!ok) {
    // Leave no torn record behind.
    int err = errno;
    if (ftruncate(fd, at / static_cast<off_t>(ProfileRecord::Size) *
                          static_cast<off_t>(ProfileRecord::Size)) != 0) {
      // The message below is all that is left to do.
    }
    std::fprintf(stderr, "qly-sample: writing %s: %s\n", path.c_str(), std::strerror(err));
    close(fd);
    return 1;
  }
  close(fd);
  std::printf("%s: %ld profiles added, %ld in all\n", path.c_str(), count,
              static_cast<long>(at / static_cast<off_t>(ProfileRecord::Size)));
  return 0;
}
