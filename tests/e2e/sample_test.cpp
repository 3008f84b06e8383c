// The made-up gallery of qly-sample holds only what a profile entry could
// have saved, so the demo shows callers nothing the door cannot make.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "app/app.h"
#include "tests/e2e/harness.h"

namespace e2e {
namespace {

using Sample = DoorTest;

TEST_F(Sample, PurityScoresAreThoseOfThePurityTest) {
  const std::string file = Path("qly.dat");
  const std::string command = std::string(QLY_SAMPLE_BINARY) + " 400 '" + file + "' --seed 7 >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string bytes = ReadBytes(file);
  ASSERT_EQ(bytes.size(), 400 * ProfileRecord::Size);
  // Every score the test can give, and "N/A" for no test.
  std::set<std::string> possible = {"N/A"};
  for (int yes = 0; yes <= 110; ++yes) possible.insert(PurityText(100 - 0.909F * static_cast<float>(yes)));
  std::set<std::string> seen;
  for (size_t i = 0; i < 400; ++i) {
    ProfileRecord p =
        ProfileRecord::Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + i * ProfileRecord::Size);
    EXPECT_EQ(possible.count(p.PurityScore), 1u) << "record " << i + 1 << ": \"" << p.PurityScore << "\"";
    seen.insert(p.PurityScore);
  }
  // Varied, the blank-led two-digit ones and "N/A" among them.
  EXPECT_GE(seen.size(), 30u);
  EXPECT_EQ(seen.count("N/A"), 1u);
}

}  // namespace
}  // namespace e2e
