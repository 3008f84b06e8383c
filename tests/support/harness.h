// Shared test fixture: a door session wired to a test clock, a fake keyboard
// and a fake line, in a fresh temporary directory that is the current
// directory while the test runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "serial/serial.h"

class DoorFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs body until the program ends through DoorExit or the fatal report;
  // returns the exit code, or -1 (and fails the test) when body returned.
  int RunToEnd(const std::function<void()>& body);
  // Runs body and fails the test if it ends the program.
  void RunNoEnd(const std::function<void()>& body);

  // Session fields for a remote caller on the fake line, as DoorStart leaves
  // them, without reading any file (port opened, carrier handler installed).
  void StartFakeRemote();
  // The same for a local session.
  void StartFakeLocal();

  // Row r (1-25) of the local screen model, trailing blanks removed.
  std::string Row(int r);
  // One cell of the local screen model: character in the low byte, the
  // attribute in the high byte; Attr is the attribute alone.
  uint16_t Cell(int r, int c);
  int Attr(int r, int c) { return Cell(r, c) >> 8; }
  void WriteFile(const std::string& name, const std::string& content);
  std::string ReadFile(const std::string& name);
  bool Exists(const std::string& name);

  platform::TestClock clock{platform::DateTime{2026, 12, 22, 10, 0, 0, 0}};
  platform::FakeKeyboard keyboard;
  std::shared_ptr<FakeLine> line = std::make_shared<FakeLine>();
  std::string dir;  // the temporary directory

 private:
  std::string oldDir_;
};

// Absolute path of a fixture file under tests/fixtures.
std::string FixturePath(const std::string& relative);
// A connected TCP pair over the loopback interface: {the door's end, the
// caller's end}; {-1, -1} when the system has no loopback.
std::pair<int, int> LoopbackTcpPair();
// Bytes as C-escaped text, for readable failure messages (GoogleTest's own
// printing).
std::string Escaped(const std::string& bytes);
