// The byte layouts of "qly.dat" and "qly.idx" and the look-ups over them.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "app/app.h"
#include "dropfile/dropfile.h"
#include "tests/support/app_harness.h"

namespace {

// Writes text blank-padded to width at offset, the way a hand-edited fixture
// would be laid out.
void Put(std::string& bytes, size_t offset, size_t width, const std::string& text) {
  // Cuts or pads the text to exactly width, so the replacement never shifts the fields behind it:
  // "NIGHTOWL" in 30 columns gets 22 blanks.
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  bytes.replace(offset, width, field);
}

// Stores the low byte first, so 0xFFFE in two bytes becomes FE FF. A negative number has to be
// cast to its unsigned form of the same width by the caller.
void PutLe(std::string& bytes, size_t offset, size_t width, uint64_t value) {
  for (size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// About[4] has 80 characters for 70 columns and Status has 6 for 3, so encoding this record also
// exercises the cutting of long text.
ProfileRecord SampleProfile() {
  ProfileRecord p;
  p.Alias = "NIGHTOWL";
  p.UserName = "JANE DOE";
  p.Location = "SPRINGFIELD, IL";
  p.DateEntered = 2461397;
  p.Age = -2;  // negative values must survive as two's complement
  p.Hair = "BROWN";
  p.Eyes = "GREEN";
  p.Weight = 130;
  p.Height = 66;
  p.Money = -123456;
  p.Zodiac = "LIBRA";
  p.Region = "MW";
  p.Country = "USA";
  p.PurityScore = "N/A";
  p.PersonalityType = {"INTROVERT", "INTUITIVE", "THINKER"};
  p.About = {"line one", "line two", "line three", "line four", std::string(80, 'x')};
  p.Education = 16;
  p.Job = "LIBRARIAN";
  p.Status = "SINGLE";  // longer than its 3 columns
  for (size_t i = 0; i < 15; ++i) p.Answers[i] = std::string(1, static_cast<char>('A' + i));
  p.PictureFile = "NONE";
  return p;
}

// The expected record is laid out from literal offsets and not through Encode, so a field that
// moves or changes width shows up as a difference. The length is the last offset plus its width,
// 754 + 12 = 766.
std::string SampleProfileBytes() {
  std::string b(766, '\0');
  Put(b, 0, 30, "NIGHTOWL");
  Put(b, 30, 30, "JANE DOE");
  Put(b, 60, 40, "SPRINGFIELD, IL");
  PutLe(b, 100, 4, 2461397);
  // -2 as two bytes: 65536 - 2 = 0xFFFE.
  PutLe(b, 104, 2, 0xFFFE);
  Put(b, 106, 10, "BROWN");
  Put(b, 116, 10, "GREEN");
  PutLe(b, 126, 2, 130);
  PutLe(b, 128, 2, 66);
  PutLe(b, 130, 4, static_cast<uint32_t>(-123456));
  Put(b, 134, 15, "LIBRA");
  Put(b, 149, 2, "MW");
  Put(b, 151, 20, "USA");
  Put(b, 171, 3, "N/A");
  Put(b, 174, 15, "INTROVERT");
  Put(b, 189, 15, "INTUITIVE");
  Put(b, 204, 15, "THINKER");
  Put(b, 219, 70, "line one");
  Put(b, 289, 70, "line two");
  Put(b, 359, 70, "line three");
  Put(b, 429, 70, "line four");
  Put(b, 499, 70, std::string(70, 'x'));
  PutLe(b, 569, 2, 16);
  Put(b, 571, 30, "LIBRARIAN");
  Put(b, 601, 3, "SIN");
  // Slot 0 starts at 604 and slot 14 at 744, ending at 754, where the picture name begins.
  for (size_t i = 0; i < 15; ++i) Put(b, 604 + 10 * i, 10, std::string(1, static_cast<char>('A' + i)));
  Put(b, 754, 12, "NONE");
  return b;
}

std::string Bytes(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST(RecordLayout, ProfileEncodesFieldByFieldAndDecodesBack) {
  auto encoded = SampleProfile().Encode();
  std::string expected = SampleProfileBytes();
  ASSERT_EQ(Escaped(Bytes(encoded.data(), encoded.size())), Escaped(expected));

  // Decodes the hand-laid bytes, not the output of Encode, so matching mistakes in the two
  // directions cannot cancel out.
  ProfileRecord back = ProfileRecord::Decode(reinterpret_cast<const uint8_t*>(expected.data()));
  // Decoded text keeps its padding, 8 letters and 22 blanks here, which is why other tests pass
  // names through NameKey before comparing.
  EXPECT_EQ(back.Alias, "NIGHTOWL" + std::string(22, ' '));
  EXPECT_EQ(back.Status, "SIN");
  EXPECT_EQ(back.About[4], std::string(70, 'x'));
  EXPECT_EQ(back.Age, -2);
  EXPECT_EQ(back.Money, -123456);
  EXPECT_EQ(back.DateEntered, 2461397);
  EXPECT_EQ(back.Height, 66);
  EXPECT_EQ(back.Answers[14], "O" + std::string(9, ' '));
  // Decoding keeps every byte, so a record read and written back is unchanged.
  auto again = back.Encode();
  EXPECT_EQ(Bytes(again.data(), again.size()), expected);
}

TEST(RecordLayout, LastSeenIsNameThenLittleEndianDouble) {
  LastSeenRecord r;
  r.UserName = "Mixed Case Name";
  r.DayNumber = 2451545.0;  // 0x4142B42C80000000
  auto encoded = r.Encode();
  std::string expected(48, '\0');
  Put(expected, 0, 40, "Mixed Case Name");
  PutLe(expected, 40, 8, 0x4142B42C80000000ULL);
  EXPECT_EQ(Escaped(Bytes(encoded.data(), encoded.size())), Escaped(expected));

  LastSeenRecord back = LastSeenRecord::Decode(reinterpret_cast<const uint8_t*>(expected.data()));
  EXPECT_EQ(back.UserName, "Mixed Case Name" + std::string(25, ' '));
  EXPECT_EQ(back.DayNumber, 2451545.0);

  // 45 characters into a 40-column field: the tail is dropped and must not run into the day number
  // at offset 40.
  r.UserName = std::string(45, 'N');
  auto cut = r.Encode();
  EXPECT_EQ(Bytes(cut.data(), 40), std::string(40, 'N'));
}

class DataFiles : public AppFixture {
 protected:
  // Starts from a fresh record so nothing carries over from the last Profile. The tests call it
  // with no data file open and open one themselves afterwards.
  void AddProfile(const std::string& alias, const std::string& user) {
    Profile = ProfileRecord{};
    Profile.Alias = alias;
    Profile.UserName = user;
    AppendProfile();
  }
};

// RecordCount means two things: the number of records for profiles, but the number of the next
// free record for visits, hence 0 and 1 for empty files.
TEST_F(DataFiles, MissingFilesAreCreatedEmpty) {
  OpenDataFile(DataFile::Profiles);
  EXPECT_EQ(RecordCount, 0);
  CloseDataFile();
  OpenDataFile(DataFile::LastSeen);
  EXPECT_EQ(RecordCount, 1);  // the next free record
  CloseDataFile();
  EXPECT_TRUE(Exists("qly.dat"));
  EXPECT_EQ(ReadFile("qly.idx"), "");
}

// Profiles hold adult answers: a new data file is never readable by others.
TEST_F(DataFiles, NewFilesAreCreatedForOwnerAndGroupOnly) {
  // With the mask at zero the files show the mode the door asks for; a mask of 022 would turn 0660
  // into 0640 and hide the difference. It is put back before the checks.
  const mode_t old = umask(0);
  for (DataFile which : {DataFile::Profiles, DataFile::LastSeen}) {
    OpenDataFile(which);
    CloseDataFile();
  }
  umask(old);
  for (const char* name : {"qly.dat", "qly.idx"}) {
    struct stat st {};
    ASSERT_EQ(stat(name, &st), 0) << name;
    EXPECT_EQ(st.st_mode & 0777, 0660u) << name;
  }
}

// A link in the folder that leads nowhere must not make the door create
// the file it names.
TEST_F(DataFiles, ADanglingLinkInPlaceOfTheFileIsRefused) {
  ASSERT_EQ(symlink("elsewhere.dat", "qly.dat"), 0);
  try {
    OpenDataFile(DataFile::Profiles);
    FAIL() << "a data file opened through a dangling link";
  } catch (const platform::Fault& f) {
    EXPECT_EQ(f.number, 75);
  }
  // An ordinary creating open follows the link and makes its target, so the missing target shows
  // that nothing was created.
  EXPECT_FALSE(Exists("elsewhere.dat"));
}

// The quotient is length / 766: 382 falls just below one half and 384 just above, so a partial
// record can count as a whole one here.
TEST_F(DataFiles, ProfileCountRoundsTheQuotientHalvesToEven) {
  struct Case {
    size_t length;
    int32_t count;
  } cases[] = {
      {0, 0},
      {382, 0},
      {383, 0},  // half of 0 rounds to 0
      {384, 1},
      {766 + 383, 2},      // 1.5 rounds to 2
      {766 * 2 + 383, 2},  // 2.5 rounds to 2
      {766 * 2 + 384, 3},
      {766 * 3, 3},
  };
  for (const auto& c : cases) {
    WriteFile("qly.dat", std::string(c.length, 'z'));
    OpenDataFile(DataFile::Profiles);
    EXPECT_EQ(RecordCount, c.count) << "length " << c.length;
    CloseDataFile();
  }
}

TEST_F(DataFiles, LastSeenCountIsWholeRecordsPlusOne) {
  // Unlike profiles, a partial visit record never counts: 191 bytes hold 3 whole records, which
  // gives 4.
  for (auto [length, count] : {std::pair{0, 1}, {47, 1}, {48, 2}, {48 * 3 + 47, 4}}) {
    WriteFile("qly.idx", std::string(static_cast<size_t>(length), 'z'));
    OpenDataFile(DataFile::LastSeen);
    EXPECT_EQ(RecordCount, count) << "length " << length;
    CloseDataFile();
  }
}

TEST_F(DataFiles, LookUpIgnoresCaseAndTrailingBlanksFirstMatchWins) {
  AddProfile("ONE", "SOMEONE ELSE");
  AddProfile("TWO", "JOHN CALLER");
  AddProfile("THREE", "john caller");
  for (const char* name : {"John Caller", "JOHN CALLER   ", "john caller"}) {
    Session.UserName = name;
    OpenDataFile(DataFile::Profiles);
    FindOwnProfile();
    EXPECT_EQ(FoundFlag, "T") << name;
    // Record 3 matches as well, so 2 shows that the search stops at the first match.
    EXPECT_EQ(RecordNumber, 2) << name;
    EXPECT_EQ(NameKey(Profile.Alias), "TWO") << name;
    CloseDataFile();
  }
  // One letter more than the stored name, so a match on the beginning alone would be caught.
  Session.UserName = "JOHN CALLERS";
  OpenDataFile(DataFile::Profiles);
  FindOwnProfile();
  EXPECT_EQ(FoundFlag, "F");
  EXPECT_EQ(RecordNumber, 4);  // past the last record
  CloseDataFile();
}

TEST_F(DataFiles, DeletedRecordsAreNeverFoundButStillCounted) {
  AddProfile("DELETE", "DELETE");
  AddProfile("MINE", "JOHN CALLER");
  Session.UserName = "JOHN CALLER";
  // Marking overwrites the names and leaves the record in place, so the count and the numbers of
  // later records do not change.
  MarkOwnProfilesDeleted();
  OpenDataFile(DataFile::Profiles);
  EXPECT_EQ(RecordCount, 2);
  FindOwnProfile();
  EXPECT_EQ(FoundFlag, "F");
  ReadProfile(2);
  EXPECT_EQ(NameKey(Profile.UserName), "DELETE");
  CloseDataFile();
}

TEST_F(DataFiles, ANameLongerThanItsFieldStillFindsItsRecord) {
  // The field keeps the first 30 (profiles) or 40 (visits) characters.
  Session.UserName = "Bartholomew Fitzgerald-Montgomery the Third";
  // The name has 43 characters, more than either field holds, so a look-up has to cut it to the
  // field width before comparing or it would never match.
  AddProfile("LONG", UpperCase(Session.UserName));
  OpenDataFile(DataFile::Profiles);
  FindOwnProfile();
  EXPECT_EQ(FoundFlag, "T");
  CloseDataFile();
  RegisterCaller();
  // The second visit must find the record of the first; otherwise the file would grow to 96 bytes.
  RegisterCaller();
  EXPECT_EQ(ReadFile("qly.idx").size(), 48u);
}

TEST_F(DataFiles, AppendGoesAfterTheLastWholeRecordOverATornTail) {
  AddProfile("FIRST", "A");
  // A crash left half a record behind.
  WriteFile("qly.dat", ReadFile("qly.dat") + std::string(500, '#'));
  // The file is now 1266 bytes, and 1266 / 766 rounds to 2, yet the new record must become number
  // 2 and not 3. Appending therefore goes by whole records and overwrites the 500 stray bytes.
  AddProfile("SECOND", "B");
  EXPECT_EQ(RecordNumber, 2);
  std::string all = ReadFile("qly.dat");
  ASSERT_EQ(all.size(), 766u * 2);
  EXPECT_EQ(all.find('#'), std::string::npos);
  EXPECT_EQ(all.substr(766, 6), "SECOND");
}

TEST_F(DataFiles, ReadingPastTheEndGivesAnEmptyRecordAndBadNumbersFault) {
  AddProfile("ONLY", "A");
  OpenDataFile(DataFile::Profiles);
  ReadProfile(5);
  // Past the end the fields hold NUL bytes, not blanks, so such a record differs from one stored
  // with blank fields.
  EXPECT_EQ(Profile.Alias, std::string(30, '\0'));
  EXPECT_EQ(ReadFile("qly.dat").size(), 766u);  // a read never grows the file
  try {
    ReadProfile(0);
    FAIL() << "record 0 was read";
  } catch (const platform::Fault& f) {
    EXPECT_EQ(f.number, 63);
  }
  CloseDataFile();
  // Record 1 exists in the file, so the fault comes from the file being closed and not from the
  // number.
  try {
    ReadProfile(1);
    FAIL() << "read from a closed file";
  } catch (const platform::Fault& f) {
    EXPECT_EQ(f.number, 52);
  }
}

TEST_F(DataFiles, AppendLastSeenOnceAddsOnlyAnAbsentName) {
  OpenDataFile(DataFile::LastSeen);
  LastSeen.UserName = "First Caller";
  LastSeen.DayNumber = 0;
  AppendLastSeenOnce();
  EXPECT_EQ(RecordNumber, 1);
  LastSeen.UserName = "Second";
  AppendLastSeenOnce();
  EXPECT_EQ(RecordNumber, 2);
  // The same name in another case and with trailing blanks counts as present. LastSeen goes in as
  // the offer and comes back as the stored record, so the 99 is lost.
  LastSeen.UserName = "FIRST CALLER  ";
  LastSeen.DayNumber = 99;
  AppendLastSeenOnce();
  EXPECT_EQ(RecordNumber, 1);
  EXPECT_EQ(LastSeen.DayNumber, 0);  // the stored record, not the one offered
  CloseDataFile();
  EXPECT_EQ(ReadFile("qly.idx").size(), 96u);
}

TEST_F(DataFiles, ADirectoryOrFifoInPlaceOfTheFileIsAnAccessFault) {
  ASSERT_EQ(mkdir("qly.dat", 0755), 0);
  // Opening a FIFO for reading or writing alone can block until the other end is opened, so a
  // plain open might hang the test here.
  ASSERT_EQ(mkfifo("qly.idx", 0644), 0);
  for (DataFile which : {DataFile::Profiles, DataFile::LastSeen}) {
    // Whatever an earlier call left in errno must not decide the report.
    errno = ENOENT;
    try {
      OpenDataFile(which);
      FAIL() << "a directory or FIFO opened as a data file";
    } catch (const platform::Fault& f) {
      EXPECT_EQ(f.number, 75) << (which == DataFile::Profiles ? "qly.dat" : "qly.idx");
    }
  }
}

}  // namespace

namespace {

// A write cut short (here by a file-size limit, as a full disk would) is a
// fault and leaves the file as it was: no torn record at its end.
TEST_F(DataFiles, AShortWriteFaultsAndLeavesNoTornRecord) {
  AddProfile("FIRST", "A");
  auto appendPastTheLimit = [this] {
    // The default action of this signal ends the process; ignored, it lets the write fail with an
    // error that the code can handle.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    // Leaves room for 100 of the 766 bytes of the second record, so the write starts and cannot
    // finish.
    limit.rlim_cur = limit.rlim_max = 766 + 100;
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      AddProfile("SECOND", "B");
    } catch (const platform::Fault& f) {
      // The exit code carries the result out of the child: 0 for one of the two accepted faults, 2
      // for another fault and 1 for none.
      _exit(f.number == 61 || f.number == 75 ? 0 : 2);
    }
    _exit(1);  // the write was taken as done
  };
  // The body runs in a child process, so the size limit and the ignored signal do not reach other
  // tests, while the file on disk stays for the check below.
  EXPECT_EXIT(appendPastTheLimit(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadFile("qly.dat").size(), 766u);
}

}  // namespace

namespace {

// A caller whose own name is "Delete" matches the deleted records too:
// marking them again changes nothing and the walk still ends.
TEST_F(DataFiles, ACallerNamedDeleteStillEndsTheWalk) {
  AddProfile("DELETE", "DELETE");
  AddProfile("OTHER", "SOMEONE");
  std::string before = ReadFile("qly.dat");
  Session.UserName = "Delete";
  // Record 1 still matches after it is marked, so a walk that searched again from the start after
  // each mark would never finish.
  MarkOwnProfilesDeleted();
  EXPECT_EQ(ReadFile("qly.dat"), before);
}

}  // namespace
