// The gallery's two data files, "qly.dat" (profiles) and "qly.idx" (last
// visits): their records and every way the application reaches them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Records. Text fields are CP437, blank-padded to their width and cut when
// longer; integers are little-endian.

struct ProfileRecord {
  static constexpr size_t Size = 766;
  std::string Alias;        // 30
  std::string UserName;     // 30
  std::string Location;     // 40
  int32_t DateEntered = 0;  // day number
  int16_t Age = 0;
  std::string Hair;  // 10
  std::string Eyes;  // 10
  int16_t Weight = 0;
  int16_t Height = 0;
  int32_t Money = 0;
  std::string Zodiac;                          // 15
  std::string Region;                          // 2
  std::string Country;                         // 20
  std::string PurityScore;                     // 3
  std::array<std::string, 3> PersonalityType;  // 15 each
  std::array<std::string, 5> About;            // 70 each
  int16_t Education = 0;
  std::string Job;                      // 30
  std::string Status;                   // 3
  std::array<std::string, 15> Answers;  // 10 each
  std::string PictureFile;              // 12

  std::array<uint8_t, Size> Encode() const;
  // Text fields keep their full width (trailing blanks included).
  static ProfileRecord Decode(const uint8_t* bytes);
};

struct LastSeenRecord {
  static constexpr size_t Size = 48;
  std::string UserName;  // 40
  double DayNumber = 0;  // of the last visit; 0 = never quit through the menu

  std::array<uint8_t, Size> Encode() const;
  static LastSeenRecord Decode(const uint8_t* bytes);
};

// ---------------------------------------------------------------------------
// Data files. Several nodes run the door on the same files at once: every
// read and write of a record is one positioned system call under a short
// advisory lock, appends take the record number and write under an
// exclusive lock, and no lock is held while the caller is being waited for.

enum class DataFile { Profiles, LastSeen };

// Opens "qly.dat" or "qly.idx" in the current directory (created empty when
// missing) and sets RecordCount.
void OpenDataFile(DataFile which);
void CloseDataFile();
void ReadProfile(int n);  // into Profile
// Records first to first + count - 1 at once, a page of a list: one read
// under one shared lock of their bytes, so the page is one moment's file.
std::vector<ProfileRecord> ReadProfiles(int first, int count);
// The same into a page read before, whose records' buffers are reused.
void ReadProfiles(int first, int count, std::vector<ProfileRecord>& page);
void WriteProfile(int n);  // from Profile
// Several records under one exclusive lock, flushed to storage once at the
// end (marking all of a caller's profiles costs one flush, not one each).
void WriteProfiles(const std::vector<std::pair<int32_t, ProfileRecord>>& records);
// Profile as a new last record of "qly.dat" (after the last whole record);
// opens and closes the file itself when it is not open. Sets RecordNumber.
void AppendProfile();
void ReadLastSeen(int n);   // into LastSeen
void WriteLastSeen(int n);  // from LastSeen
// Writes LastSeen as the next free record unless a record for the same
// name already exists (checked under the lock, so two nodes starting for one
// new caller add one record). Leaves RecordNumber at the caller's record
// and, when it was there already, LastSeen holding the stored record.
void AppendLastSeenOnce();

void FindOwnProfile();  // over the open "qly.dat"
// The same look-up from record `first` on (a walk over every match).
void FindOwnProfileFrom(int32_t first);
void FindLastSeen();  // over the open "qly.idx"
// The first profile from `first` to `last` whose date entered is on or after
// `day`, read into Profile; 0 (Profile unchanged) when there is none. Reads
// in large chunks under one shared lock, so a long run of old profiles is
// skipped at the speed of a plain read of the file.
int32_t FindProfileEnteredSince(int32_t first, int32_t last, double day);

// Shared variables that walk the data files. Record numbers are 32-bit: a
// gallery that passes 32767 profiles must keep working.
extern int32_t RecordNumber;
extern int32_t RecordCount;
extern std::string FoundFlag;  // "T", "F" or ""
extern ProfileRecord Profile;
extern LastSeenRecord LastSeen;
