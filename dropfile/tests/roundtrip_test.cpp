// Every drop file from the field, read and written back through the table of
// formats: the session it reads against the dump beside it
// ("<fixture>.session"), and the write-back against the one expected beside
// it ("<fixture>.expected").
//
// The fixtures of a format sit in tests/fixtures/dropfiles/<NAME>/, NAME
// being the file name the BBS writes; each is installed under that name
// (lower case when the fixture's own name is), read by the format the name
// selects, and written back after a session of 17 minutes left at 10:00.
// A format with no reader yet is skipped. QUILLORY_UPDATE_GOLDEN=1 writes
// the session and expected files instead of comparing (review the diff
// before keeping).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "door/door.h"
#include "dropfile/dropfile.h"
#include "platform/platform.h"
#include "tests/support/harness.h"
#include "tests/support/session_dump.h"

namespace {

namespace fs = std::filesystem;

// Formats read over another file the BBS writes beside them: that file is
// installed too, from this fixture, and must be left as it was.
struct Companion {
  const char* format;
  const char* name;
  const char* fixture;
};
constexpr Companion kCompanions[] = {{"USERINFO.DAT", "DOOR.SYS", "dropfiles/DOOR.SYS/cycon-DOOR.SYS"}};

std::vector<std::string> Fixtures() {
  std::vector<std::string> found;
  for (const auto& folder : fs::directory_iterator(FixturePath("dropfiles"))) {
    if (!folder.is_directory()) continue;
    for (const auto& file : fs::directory_iterator(folder.path())) {
      if (file.path().extension() == ".expected" || file.path().extension() == ".session") continue;
      found.push_back(folder.path().filename().string() + "/" + file.path().filename().string());
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

class RoundTrip : public DoorFixture, public ::testing::WithParamInterface<std::string> {};

TEST_P(RoundTrip, WrittenBackAsExpected) {
  const std::string fixture = GetParam();
  const std::string formatName = fixture.substr(0, fixture.find('/'));
  const DropFormat* format = DropFormatForPath(formatName);
  if (format == nullptr || format->read == nullptr) {
    GTEST_SKIP() << formatName << " cannot be read yet";
  }

  const std::string installed =
      fixture.find(LowerCase(formatName)) != std::string::npos ? LowerCase(formatName) : formatName;
  const std::string original = ReadFile(FixturePath("dropfiles/" + fixture));
  WriteFile(installed, original);
  std::string companion, companionName;
  for (const Companion& c : kCompanions) {
    if (formatName != c.format) continue;
    companionName = c.name;
    companion = ReadFile(FixturePath(c.fixture));
    WriteFile(companionName, companion);
  }

  Session.DropFilePath = formatName;
  RunNoEnd([format] { RunDropReader(*format); });
  EXPECT_EQ(Session.DropFileType, format->type);
  ExpectGoldenSession("tests/fixtures/dropfiles/" + fixture + ".session");
  Session.MinutesLeft = 17;
  ASSERT_NE(format->write, nullptr) << formatName << " has a reader but no writer";
  RunNoEnd([format] { RunDropWriter(*format); });

  const std::string written = ReadFile(installed);
  if (!companionName.empty()) {
    EXPECT_EQ(ReadFile(companionName), companion);
  }
  const std::string expectedPath = FixturePath("dropfiles/" + fixture + ".expected");
  if (std::getenv("QUILLORY_UPDATE_GOLDEN") != nullptr) {
    platform::WriteFileAtomic(expectedPath, written);
    return;
  }
  ASSERT_TRUE(fs::exists(expectedPath)) << "no " << fixture << ".expected beside the fixture";
  EXPECT_EQ(Escaped(written), Escaped(ReadFile(expectedPath)));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RoundTrip, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                           std::string name;
                           for (char c : param.param)
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// The table itself: what start-up and exit rely on.
TEST(DropFormats, TypesAndStagesAreEachTheirOwn) {
  std::vector<int> types, stages;
  for (const DropFormat& f : DropFormats()) {
    types.push_back(f.type);
    if (f.read != nullptr) stages.push_back(f.readStage);
    if (f.write != nullptr && f.write != NothingToWrite) stages.push_back(f.writeStage);
  }
  for (std::vector<int>* list : {&types, &stages}) {
    std::sort(list->begin(), list->end());
    EXPECT_EQ(std::adjacent_find(list->begin(), list->end()), list->end());
  }
}

TEST(DropFormats, PathsSelectTheirFormatFirstMatchWinning) {
  struct {
    const char* path;
    int type;  // -1: none
  } cases[] = {
      {"C:\\PCB\\PCBOARD.SYS", DropPcboardSys},
      {"C:\\PCB\\USERS.SYS", DropUsersSys},
      {"/BBS/NODE1/DOOR.SYS", DropDoorSys},
      {"/BBS/NODE1/DOOR32.SYS", DropDoor32Sys},
      {"C:\\WC\\CALLINFO.BBS", DropCallinfoBbs},
      {"C:\\BBS\\DORINFO1.DEF", DropDorinfoDef},
      {"C:\\BBS\\DORINFO.DEF", DropDorinfoDef},
      {"DORINFO", DropDorinfoDef},
      // "DORINFO" only counts within the last 12 characters.
      {"C:\\DORINFO\\NODE\\X.DEF", -1},
      {"C:\\BBS\\SFDOORS.DAT", DropSfdoorsDat},
      {"C:\\BBS\\USERINFO.DAT", DropUserinfoDat},
      {"C:\\GT\\GTUSER.BBS", DropGtuserBbs},
      {"C:\\TRIBBS\\TRIBBS.SYS", DropTribbsSys},
      {"C:\\BBS\\DOOR.SYS.BAK", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    const DropFormat* f = DropFormatForPath(c.path);
    EXPECT_EQ(f == nullptr ? -1 : f->type, c.type) << c.path;
  }
  EXPECT_EQ(DropFormatOfType(DropDoorSys)->name, std::string("DOOR.SYS"));
  EXPECT_EQ(DropFormatOfType(0), nullptr);
}

}  // namespace
