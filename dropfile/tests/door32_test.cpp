// DOOR32.SYS: the cases the real files of the field do not show (those are
// read in roundtrip_test.cpp).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "door/door.h"
#include "dropfile/dropfile.h"
#include "dropfile/tests/by_table.h"
#include "tests/support/harness.h"

namespace {

class Door32SysTest : public DoorFixture {
 protected:
  void Read(const std::string& content) {
    WriteFile("DOOR32.SYS", content);
    Session.DropFilePath = "DOOR32.SYS";
    RunNoEnd([] { ReadFormat<DropDoor32Sys>(); });
  }
};

TEST_F(Door32SysTest, PlainTextCallerAndShortFile) {
  Read("2\r\n12\r\n115200\r\nSome BBS 1.0\r\n7\r\n  Ann Other  \r\nAnnie\r\n20\r\n15\r\n0\r\n3\r\n");
  EXPECT_EQ(Session.AnsiOn, 0);
  EXPECT_EQ(Session.ColourOn, 0);
  EXPECT_EQ(Session.UserName, "Ann Other");
  EXPECT_EQ(Session.IsSysop, 0);
  EXPECT_EQ(Session.NodeNumber, 3);

  ResetSession();
  // Three lines ended by LF alone: the handle keeps its minus sign, and the fields of later lines
  // read as empty text or 0.
  Read("1\n-1\n2400\n");  // what is missing is empty
  EXPECT_EQ(Session.CommHandle, -1);
  EXPECT_EQ(Session.UserName, "");
  EXPECT_EQ(Session.MinutesAllowed, 0);
  EXPECT_EQ(Session.NodeNumber, 0);
}

// A connected socket the program opened itself, as the door opens its
// console's, is never the caller's line, whatever number line 2 names.
TEST_F(Door32SysTest, OwnSocketIsNoHandedOverConnection) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  Read("2\r\n" + std::to_string(pair[0]) +
       "\r\n38400\r\nHost\r\n7\r\nAnn Other\r\nAnn\r\n20\r\n30\r\n1\r\n1\r\n");
  EXPECT_EQ(Session.CommHandle, -1);
  EXPECT_EQ(Session.UserName, "Ann Other");
  close(pair[0]);
  close(pair[1]);
}

TEST_F(Door32SysTest, MissingFileIsTheSystemFileReport) {
  Session.DropFilePath = "DOOR32.SYS";
  EXPECT_EQ(RunToEnd([] { ReadFormat<DropDoor32Sys>(); }), 0);
  EXPECT_NE(ReadFile("LINTEL.ERR").find("ERROR #  53  in Line 32 "), std::string::npos)
      << ReadFile("LINTEL.ERR");
}

}  // namespace
