// A caller's terminal gone mad, or a caller trying it on, at the main menu
// and at a typed answer: a megabyte of control bytes, NUL and 8-bit bytes
// (the printable part of an escape sequence is ordinary typing to the door,
// so it is left out). The door must take none of it as a choice or as part
// of an answer, keep its memory bounded while the flood lasts, and take the
// next real key at once.
#include <chrono>
#include <fstream>
#include <random>
#include <string>

#include "tests/e2e/harness.h"

namespace e2e {
namespace {

long ResidentKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  }
  return -1;
}

// Bytes a menu never takes as a choice: every control byte but CR,
// backspace and the flow-control pair, and the upper half.
std::string Junk(size_t size) {
  std::mt19937 random(20261223);
  std::string out;
  while (out.size() < size) {
    if (random() % 3 == 0) {
      unsigned char c = static_cast<unsigned char>(random() % 32u);
      if (c != '\r' && c != '\b' && c != '\x13' && c != 0x11) out += static_cast<char>(c);
    } else {
      out += static_cast<char>(128 + random() % 128);
    }
  }
  return out;
}

class HostileInput : public DoorTest, public ::testing::WithParamInterface<LineKind> {
 protected:
  // Sends a megabyte of junk in pieces, letting the door read and reply
  // between them; the door must stay up and its memory must not grow with
  // what the caller sends.
  void Flood() {
    long before = ResidentKb(door.Pid());
    ASSERT_GT(before, 0);
    std::string junk = Junk(1 << 20);
    long peak = before;
    for (size_t at = 0; at < junk.size(); at += 4096) {
      door.Type(std::string_view(junk).substr(at, 4096));
      door.WaitUntil([] { return false; }, 0.001);
      peak = std::max(peak, ResidentKb(door.Pid()));
      ASSERT_FALSE(door.Exited()) << "the door ended during the flood: " << door.State();
    }
    EXPECT_LT(peak - before, 16 * 1024)
        << "resident memory grew from " << before << " kB to " << peak << " kB";
  }
};

TEST_P(HostileInput, AMegabyteOfJunkAtTheMenuIsNoChoiceAndTheNextKeyIsAnswered) {
  WriteSession(DoorSysLines("John Caller", 60));
  StartDoor(GetParam());
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  ASSERT_NO_FATAL_FAILURE(Flood());

  // Still at the menu, and the next real key is a choice.
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  EXPECT_TRUE(door.Caller().Shows("Thank you for using")) << door.Caller().Dump();
}

// Printable keys the menu does not know, 100 KB of them typed ahead: what
// the door sends back stays in proportion to them (each key's echo, not a
// whole menu a key), and the "6" after them is answered.
TEST_P(HostileInput, TypedAheadJunkAtTheMenuCostsInProportionAndTheNextKeyIsAnswered) {
  WriteSession(DoorSysLines("John Caller", 60));
  StartDoor(GetParam());
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  const size_t before = door.Caller().Transcript().size();
  std::string junk;
  for (size_t i = 0; i < 100 * 1024; ++i) junk += "abxyz0789\r-"[i % 11];
  // In pieces the line takes whole, each read (the door's replies gone
  // quiet) before the next, so that neither side waits for the other.
  constexpr size_t Piece = 1024;
  for (size_t at = 0; at < junk.size(); at += Piece) {
    door.Type(std::string_view(junk).substr(at, Piece));
    size_t last = door.Caller().Transcript().size();
    auto quietSince = std::chrono::steady_clock::now();
    door.WaitUntil(
        [&] {
          const size_t now = door.Caller().Transcript().size();
          if (now != last) {
            last = now;
            quietSince = std::chrono::steady_clock::now();
          }
          return std::chrono::steady_clock::now() - quietSince > std::chrono::milliseconds(50);
        },
        10);
    ASSERT_FALSE(door.Exited()) << door.State();
  }
  door.Type("6");
  EXPECT_EQ(door.WaitExit(60), 0);
  EXPECT_TRUE(door.Caller().Shows("Thank you for using")) << door.Caller().Dump();
  const size_t sent = door.Caller().Transcript().size() - before;
  EXPECT_LT(sent, 64 * junk.size()) << sent << " bytes for " << junk.size() << " keys";
}

// The same at a typed answer (the record number of Scan Profiles): none of
// it becomes part of the answer, and the answer typed after it is taken.
TEST_P(HostileInput, AMegabyteOfJunkAtAnAnswerIsNoPartOfItAndTheNextAnswerIsTaken) {
  WriteSession(DoorSysLines("John Caller", 60));
  const std::string dat = ProfileBytes("MARY", "MARY MEMBER", 1) + ProfileBytes("ZED", "ZED ZEBRA", 2);
  WriteBytes(Path("qly.dat"), dat);
  StartDoor(GetParam());
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  door.Type("5");
  ASSERT_TRUE(door.WaitForNext("Enter Record Number to Start: ")) << door.Caller().Dump();
  ASSERT_NO_FATAL_FAILURE(Flood());

  door.Type("2\r");
  ASSERT_TRUE(door.WaitForNext("uit:")) << door.Caller().Dump();
  EXPECT_TRUE(door.Caller().Shows("ZED")) << "not the second record:\n" << door.Caller().Dump();
  door.HangUp();
  EXPECT_EQ(door.WaitExit(10), 0);
  EXPECT_EQ(ReadBytes(Path("qly.dat")), dat);
}

INSTANTIATE_TEST_SUITE_P(Lines, HostileInput, ::testing::Values(LineKind::Pty, LineKind::Socket),
                         LineKindName);

}  // namespace
}  // namespace e2e
