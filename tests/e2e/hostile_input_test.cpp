// A caller's terminal gone mad, or a caller trying it on, at the main menu:
// a megabyte of control bytes, NUL and 8-bit bytes (the printable part of an
// escape sequence is ordinary typing to the door, so it is left out). The
// door must take none of it as a choice, keep its memory bounded while the
// flood lasts, and answer the next real key at once.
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

class HostileInput : public DoorTest, public ::testing::WithParamInterface<LineKind> {};

TEST_P(HostileInput, AMegabyteOfJunkAtTheMenuIsNoChoiceAndTheNextKeyIsAnswered) {
  WriteSession(DoorSysLines("John Caller", 60));
  StartDoor(GetParam());
  ASSERT_NO_FATAL_FAILURE(WaitForMenu());
  long before = ResidentKb(door.Pid());
  ASSERT_GT(before, 0);

  std::string junk = Junk(1 << 20);
  long peak = before;
  for (size_t at = 0; at < junk.size(); at += 4096) {
    door.Type(std::string_view(junk).substr(at, 4096));
    door.WaitUntil([] { return false; }, 0.001);  // let the door read and reply
    peak = std::max(peak, ResidentKb(door.Pid()));
    ASSERT_FALSE(door.Exited()) << "the door ended during the flood: " << door.State();
  }
  // Memory does not grow with what the caller sends.
  EXPECT_LT(peak - before, 16 * 1024) << "resident memory grew from " << before << " kB to " << peak << " kB";

  // Still at the menu, and the next real key is a choice.
  door.Type("6");
  EXPECT_EQ(door.WaitExit(10), 0);
  EXPECT_TRUE(door.Caller().Shows("Thank you for using")) << door.Caller().Dump();
}

INSTANTIATE_TEST_SUITE_P(Lines, HostileInput, ::testing::Values(LineKind::Pty, LineKind::Socket),
                         LineKindName);

}  // namespace
}  // namespace e2e
