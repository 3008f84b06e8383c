// The two data files of the gallery, "qly.dat" (profiles) and "qly.idx"
// (last visits): their byte layouts and every way the application reaches
// them.
//
// Several nodes of a BBS run the door at the same time on the same files.
// Every record read is one pread under a shared lock, every write one pwrite
// under an exclusive lock, and an append decides its record number from the
// file length while it holds the exclusive lock, so two nodes appending at
// once both keep their record and no reader ever sees half a record. Locks
// are open-file-description locks (they belong to this open file, not to the
// process, and do not vanish when some other descriptor of the file is
// closed) and are taken and released inside each call: none is held while
// the door waits for the caller.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "app/app.h"
#include "dropfile/dropfile.h"
#include "platform/platform.h"
#include "session/binary.h"

int32_t RecordNumber = 0;
int32_t RecordCount = 0;
std::string FoundFlag;
ProfileRecord Profile;
LastSeenRecord LastSeen;

// ---------------------------------------------------------------------------
// Byte layouts.

namespace {

using P = ProfileRecord;

// The fields the look-ups read straight from the file's bytes.
constexpr size_t ProfileNameOffset = 30, ProfileNameWidth = 30;
constexpr size_t ProfileDateOffset = 100;

constexpr BinaryField<P> ProfileLayout[] = {
    Field<&P::Alias>(0, 30),
    Field<&P::UserName>(ProfileNameOffset, ProfileNameWidth),
    Field<&P::Location>(60, 40),
    Field<&P::DateEntered>(ProfileDateOffset),
    Field<&P::Age>(104),
    Field<&P::Hair>(106, 10),
    Field<&P::Eyes>(116, 10),
    Field<&P::Weight>(126),
    Field<&P::Height>(128),
    Field<&P::Money>(130),
    Field<&P::Zodiac>(134, 15),
    Field<&P::Region>(149, 2),
    Field<&P::Country>(151, 20),
    Field<&P::PurityScore>(171, 3),
    Field<&P::PersonalityType>(174, 15),
    Field<&P::About>(219, 70),
    Field<&P::Education>(569),
    Field<&P::Job>(571, 30),
    Field<&P::Status>(601, 3),
    Field<&P::Answers>(604, 10),
    Field<&P::PictureFile>(754, 12),
};
static_assert(TableIsContiguous<P>(ProfileLayout) && TableEnd<P>(ProfileLayout) == P::Size);

using L = LastSeenRecord;

constexpr BinaryField<L> LastSeenLayout[] = {
    Field<&L::UserName>(0, 40),
    Field<&L::DayNumber>(40),
};
static_assert(TableIsContiguous<L>(LastSeenLayout) && TableEnd<L>(LastSeenLayout) == L::Size);

}  // namespace

std::array<uint8_t, ProfileRecord::Size> ProfileRecord::Encode() const {
  std::array<uint8_t, Size> b{};
  EncodeRecord<P>(ProfileLayout, *this, b.data());
  return b;
}

ProfileRecord ProfileRecord::Decode(const uint8_t* p) {
  ProfileRecord r;
  DecodeRecord<P>(ProfileLayout, p, r);
  return r;
}

std::array<uint8_t, LastSeenRecord::Size> LastSeenRecord::Encode() const {
  std::array<uint8_t, Size> b{};
  EncodeRecord<L>(LastSeenLayout, *this, b.data());
  return b;
}

LastSeenRecord LastSeenRecord::Decode(const uint8_t* p) {
  LastSeenRecord r;
  DecodeRecord<L>(LastSeenLayout, p, r);
  return r;
}

// ---------------------------------------------------------------------------
// The open data file.

namespace {

int OpenFd = -1;
DataFile OpenWhich = DataFile::Profiles;
// Whether the open file's writes must be flushed before their lock goes
// (see WriteLocked); a local disk needs no flush for the next node to see
// a write.
bool FlushWrites = true;

const char* FileName(DataFile which) { return which == DataFile::Profiles ? "qly.dat" : "qly.idx"; }
size_t RecordSize(DataFile which) {
  return which == DataFile::Profiles ? ProfileRecord::Size : LastSeenRecord::Size;
}

// A lock on a byte range of the open file (length 0 = to the end, i.e. the
// whole file from `start`), released when it goes out of scope.
struct RangeLock {
  int fd;
  off_t start, length;
  RangeLock(int fileFd, short type, off_t from, off_t len) : fd(fileFd), start(from), length(len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    while (fcntl(fd, F_OFD_SETLKW, &fl) != 0) {
      if (errno != EINTR) platform::RaiseErrno(errno);
    }
  }
  ~RangeLock() {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    fcntl(fd, F_OFD_SETLK, &fl);
  }
  RangeLock(const RangeLock&) = delete;
  RangeLock& operator=(const RangeLock&) = delete;
};

int RequireOpen(DataFile which) {
  // A look-up or write on a file that is not open is a program fault, the
  // way a GET on a closed file number is.
  if (OpenFd < 0 || OpenWhich != which) platform::RaiseFault(FaultBadFileNumber);
  return OpenFd;
}

off_t FileLength(int fd) {
  off_t length = platform::CurrentLength(fd);
  if (length < 0) platform::RaiseErrno(errno);
  return length;
}

// The number of records a file length holds: for "qly.dat" the quotient
// rounded to the nearest integer, halves to even (so a long enough trailing
// piece counts as a record); for "qly.idx" whole records only.
int32_t RecordsIn(DataFile which, off_t length) {
  auto size = static_cast<off_t>(RecordSize(which));
  off_t q = length / size;
  if (which == DataFile::Profiles) {
    off_t twice = 2 * (length % size);
    if (twice > size || (twice == size && (q % 2) == 1)) ++q;
  }
  if (q > INT32_MAX - 1) platform::RaiseFault(FaultOverflow);
  return static_cast<int32_t>(q);
}

// Reads up to size bytes at `at` and returns how many it got; what lies past
// the end of the file stays as the caller set it.
size_t PreadFully(int fd, uint8_t* out, size_t size, off_t at) {
  size_t got = 0;
  while (got < size) {
    ssize_t r = pread(fd, out + got, size - got, at + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      platform::RaiseErrno(errno);
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

void CheckRecordNumber(int n) {
  if (n < 1) platform::RaiseFault(FaultBadRecordNumber);
}

off_t Offset(DataFile which, int n) {
  return static_cast<off_t>(n - 1) * static_cast<off_t>(RecordSize(which));
}

// One record: a single pread under a shared lock of its bytes. Bytes past
// the end of the file read as zeros (a torn tail piece, or a record number
// past the end).
void ReadRecord(DataFile which, int n, uint8_t* out) {
  int fd = RequireOpen(which);
  CheckRecordNumber(n);
  size_t size = RecordSize(which);
  off_t at = Offset(which, n);
  std::memset(out, 0, size);
  RangeLock lock(fd, F_RDLCK, at, static_cast<off_t>(size));
  PreadFully(fd, out, size, at);
}

// `count` records from `n` on: one pread under one shared lock of their
// bytes, read as ReadRecord reads each.
void ReadRecords(DataFile which, int n, int count, uint8_t* out) {
  int fd = RequireOpen(which);
  CheckRecordNumber(n);
  size_t size = RecordSize(which) * static_cast<size_t>(count);
  off_t at = Offset(which, n);
  std::memset(out, 0, size);
  RangeLock lock(fd, F_RDLCK, at, static_cast<off_t>(size));
  PreadFully(fd, out, size, at);
}

// Writes one whole record at `at` while the caller holds the exclusive lock.
// A failed or short write is a fault; when it grew the file, the partial
// piece is cut off again so no torn record is left behind. A caller writing
// several records under one lock flushes once, after the last.
void WriteLocked(int fd, off_t at, const uint8_t* bytes, size_t size, bool flush = true) {
  off_t before = FileLength(fd);
  ssize_t w;
  do {
    w = pwrite(fd, bytes, size, at);
  } while (w < 0 && errno == EINTR);
  // On a volume several hosts share, the record reaches the storage before
  // the lock is let go: a write still held in the writer's cache is not seen
  // by the next holder of the lock (a pack would copy the file without it
  // and the profile would be lost).
  if (w == static_cast<ssize_t>(size) && (!flush || !FlushWrites || fdatasync(fd) == 0)) return;
  int err = w < 0 ? errno : w == static_cast<ssize_t>(size) ? errno : ENOSPC;
  if (at + static_cast<off_t>(size) > before) {
    if (ftruncate(fd, before) != 0) {
      // Nothing more can be done here; the fault below ends the program.
    }
  }
  platform::RaiseErrno(err);
}

// Every write locks the whole file: writes are rare (a profile saved or
// deleted, a visit stored) and this keeps them apart from appends, which must
// see a stable length.
void WriteRecord(DataFile which, int n, const uint8_t* bytes) {
  int fd = RequireOpen(which);
  CheckRecordNumber(n);
  RangeLock lock(fd, F_WRLCK, 0, 0);
  WriteLocked(fd, Offset(which, n), bytes, RecordSize(which));
}

// Walks the records of the open file from `first` in large sequential chunks,
// calling `match` with each record's bytes until it returns true. Returns the
// number of the matching record, or 0; `count` receives the number of records
// the file held. The caller holds a lock on the whole file.
template <class Match>
int32_t ScanLocked(DataFile which, int fd, int32_t first, Match&& match, int32_t& count) {
  size_t size = RecordSize(which);
  off_t length = FileLength(fd);
  count = RecordsIn(which, length);
  // A chunk about the size of the buffer `cat` reads with: one that stays in
  // the processor's cache is copied into by the kernel at about twice the
  // speed of one that does not.
  const size_t perChunk = (128 * 1024) / size;
  std::vector<uint8_t> chunk(size * perChunk);
  int32_t n = first < 1 ? 1 : first;
  while (n <= count) {
    // Only the bytes past the end of the file are cleared (a torn last
    // record reads as zeros beyond them).
    size_t got = PreadFully(fd, chunk.data(), chunk.size(), Offset(which, n));
    std::memset(chunk.data() + got, 0, chunk.size() - got);
    for (size_t i = 0; i < perChunk && n <= count; ++i, ++n) {
      if (match(chunk.data() + i * size)) return n;
    }
  }
  return 0;
}

// The same under a shared lock of its own, so no writer changes the file
// while it is walked.
template <class Match>
int32_t ScanRecords(DataFile which, int fd, int32_t first, Match&& match, int32_t& count) {
  RangeLock lock(fd, F_RDLCK, 0, 0);
  return ScanLocked(which, fd, first, static_cast<Match&&>(match), count);
}

// Whether a record's name field, upper-cased without its trailing blanks,
// is `key`. Upper-casing keeps the length, so a field whose text is not as
// long as the key is settled without building its key (most records are).
bool NameMatches(const uint8_t* rec, size_t nameOffset, size_t nameWidth, const std::string& key) {
  size_t length = nameWidth;
  while (length > 0 && rec[nameOffset + length - 1] == ' ') --length;
  return length == key.size() && NameKey(GetText(rec + nameOffset, length)) == key;
}

// The caller's name as it would stand in a field of this width: a name longer
// than the field is stored cut, and must still find its own record.
std::string CallerKey(size_t width) {
  std::string name = Session.UserName;
  if (name.size() > width) name.resize(width);
  return NameKey(name);
}

// Looks for `key` in the name field; leaves FoundFlag, RecordNumber and the
// record's bytes set as the look-up rules say.
template <class Decode>
void FindByName(DataFile which, int32_t first, size_t nameOffset, size_t nameWidth, const std::string& key,
                Decode&& decode) {
  int fd = RequireOpen(which);
  FoundFlag = "F";
  RecordNumber = first;
  int32_t count = 0;
  int32_t found = ScanRecords(
      which, fd, first,
      [&](const uint8_t* rec) {
        if (!NameMatches(rec, nameOffset, nameWidth, key)) return false;
        decode(rec);
        return true;
      },
      count);
  RecordCount = which == DataFile::Profiles ? count : count + 1;
  if (found > 0) {
    FoundFlag = "T";
    RecordNumber = found;
  } else {
    RecordNumber = count + 1 > first ? count + 1 : first;
  }
}

}  // namespace

void OpenDataFile(DataFile which) {
  CloseDataFile();
  // A FIFO or device in place of the file is no record file: the same
  // access error a directory gives. Profiles hold adult answers: a new file
  // is for the door's user and group (the BBS's other nodes) only.
  int fd = platform::OpenForWriting(FileName(which), O_RDWR, 0660);
  if (fd < 0) platform::RaiseErrno(errno);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    platform::RaiseErrno(err);
  }
  OpenFd = fd;
  OpenWhich = which;
  FlushWrites = platform::OnSharedStorage(fd);
  int32_t count = RecordsIn(which, st.st_size);
  RecordCount = which == DataFile::Profiles ? count : count + 1;
}

void CloseDataFile() {
  if (OpenFd >= 0) close(OpenFd);
  OpenFd = -1;
}

void ReadProfile(int n) {
  uint8_t b[ProfileRecord::Size];
  ReadRecord(DataFile::Profiles, n, b);
  Profile = ProfileRecord::Decode(b);
}

void ReadProfiles(int first, int count, std::vector<ProfileRecord>& page) {
  page.resize(static_cast<size_t>(std::max(count, 0)));
  if (count <= 0) return;
  std::vector<uint8_t> bytes(ProfileRecord::Size * static_cast<size_t>(count));
  ReadRecords(DataFile::Profiles, first, count, bytes.data());
  for (size_t i = 0; i < page.size(); ++i)
    DecodeRecord<P>(ProfileLayout, bytes.data() + i * ProfileRecord::Size, page[i]);
}

std::vector<ProfileRecord> ReadProfiles(int first, int count) {
  std::vector<ProfileRecord> page;
  ReadProfiles(first, count, page);
  return page;
}

void WriteProfile(int n) {
  auto b = Profile.Encode();
  WriteRecord(DataFile::Profiles, n, b.data());
}

void WriteProfiles(const std::vector<std::pair<int32_t, ProfileRecord>>& records) {
  int fd = RequireOpen(DataFile::Profiles);
  for (const auto& [n, record] : records) CheckRecordNumber(n);
  RangeLock lock(fd, F_WRLCK, 0, 0);
  for (const auto& [n, record] : records) {
    auto b = record.Encode();
    WriteLocked(fd, Offset(DataFile::Profiles, n), b.data(), b.size(), false);
  }
  if (!records.empty() && FlushWrites && fdatasync(fd) != 0) platform::RaiseErrno(errno);
}

// Whether the open file is still the one its name leads to. The sysop's
// pack puts a new "qly.dat" in place of the old one while holding the lock
// appends take; an append that waited for it must go to the new file.
namespace {
bool StillNamed(int fd, DataFile which) {
  struct stat opened {
  }, named{};
  if (fstat(fd, &opened) != 0 || stat(FileName(which), &named) != 0) return true;
  return opened.st_ino == named.st_ino && opened.st_dev == named.st_dev;
}
}  // namespace

void AppendProfile() {
  bool opened = OpenFd < 0;
  if (opened) OpenDataFile(DataFile::Profiles);
  int fd = RequireOpen(DataFile::Profiles);
  auto b = Profile.Encode();
  {
    std::optional<RangeLock> lock;
    lock.emplace(fd, F_WRLCK, 0, 0);
    while (!StillNamed(fd, DataFile::Profiles)) {
      lock.reset();
      OpenDataFile(DataFile::Profiles);
      fd = OpenFd;
      lock.emplace(fd, F_WRLCK, 0, 0);
    }
    // A torn tail piece left by a crash is overwritten: the new record goes
    // right after the last whole one.
    off_t length = FileLength(fd);
    auto n = static_cast<int32_t>(length / static_cast<off_t>(ProfileRecord::Size)) + 1;
    WriteLocked(fd, Offset(DataFile::Profiles, n), b.data(), b.size());
    RecordNumber = n;
    RecordCount = RecordsIn(DataFile::Profiles, FileLength(fd));
  }
  if (opened) CloseDataFile();
}

void ReadLastSeen(int n) {
  uint8_t b[LastSeenRecord::Size];
  ReadRecord(DataFile::LastSeen, n, b);
  LastSeen = LastSeenRecord::Decode(b);
}

void WriteLastSeen(int n) {
  auto b = LastSeen.Encode();
  WriteRecord(DataFile::LastSeen, n, b.data());
}

void AppendLastSeenOnce() {
  int fd = RequireOpen(DataFile::LastSeen);
  auto b = LastSeen.Encode();
  std::string key = NameKey(GetText(b.data(), 40));
  RangeLock lock(fd, F_WRLCK, 0, 0);
  // Under the exclusive lock nobody else can append, so the look-up and the
  // append are one step for the other nodes. (The scan must not take a lock
  // of its own: on the same open file a shared lock would turn this one into
  // a shared lock.)
  int32_t count = 0;
  int32_t found = ScanLocked(
      DataFile::LastSeen, fd, 1,
      [&](const uint8_t* rec) {
        if (!NameMatches(rec, 0, 40, key)) return false;
        LastSeen = LastSeenRecord::Decode(rec);
        return true;
      },
      count);
  FoundFlag = "T";
  RecordCount = count + 1;
  if (found > 0) {
    RecordNumber = found;
    return;
  }
  RecordNumber = count + 1;
  WriteLocked(fd, Offset(DataFile::LastSeen, RecordNumber), b.data(), b.size());
  RecordCount = RecordNumber + 1;
}

void FindOwnProfile() { FindOwnProfileFrom(1); }

void FindOwnProfileFrom(int32_t first) {
  CheckRecordNumber(first);
  FindByName(DataFile::Profiles, first, ProfileNameOffset, ProfileNameWidth, CallerKey(ProfileNameWidth),
             [](const uint8_t* rec) { Profile = ProfileRecord::Decode(rec); });
}

void FindLastSeen() {
  FindByName(DataFile::LastSeen, 1, 0, 40, CallerKey(40),
             [](const uint8_t* rec) { LastSeen = LastSeenRecord::Decode(rec); });
}

int32_t FindProfileEnteredSince(int32_t first, int32_t last, double day) {
  int fd = RequireOpen(DataFile::Profiles);
  CheckRecordNumber(first);
  if (first > last) return 0;
  int32_t count = 0;
  int32_t n = first - 1;
  int32_t found = ScanRecords(
      DataFile::Profiles, fd, first,
      [&](const uint8_t* rec) {
        if (++n > last) return true;
        if (static_cast<double>(GetInt32(rec + ProfileDateOffset)) < day) return false;
        Profile = ProfileRecord::Decode(rec);
        return true;
      },
      count);
  return found > last ? 0 : found;
}
