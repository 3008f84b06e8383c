// The session dump lists the record's fields by name: a field added to the
// record belongs in this list too, or the dumps cannot see it.
#include "tests/support/session_dump.h"

#include <gtest/gtest.h>

#include <string>

#include "session/session.h"
#include "tests/support/golden.h"

namespace {

// clang-format off
#define QUILLORY_SESSION_FIELDS(X) \
  X(UserName) \
  X(FirstName) \
  X(LastName) \
  X(AliasName) \
  X(Location) \
  X(HomePhone) \
  X(DataPhone) \
  X(Password) \
  X(BirthDate) \
  X(SecurityLevel) \
  X(UserRecordNumber) \
  X(IsSysop) \
  X(TimesOn) \
  X(LastCallDate) \
  X(LastCallTime) \
  X(LastFileScanDate) \
  X(ExpirationDate) \
  X(ExpertMode) \
  X(Protocol) \
  X(PageLength) \
  X(Conferences) \
  X(ConferenceNumber) \
  X(UserComment) \
  X(TotalUploads) \
  X(TotalDownloads) \
  X(UploadKBytes) \
  X(DownloadKBytes) \
  X(DownloadKBytesToday) \
  X(DailyDownloadLimitK) \
  X(FilesDownloadedToday) \
  X(DailyFileLimit) \
  X(DoorsOpened) \
  X(MessagesLeft) \
  X(TimeCredit) \
  X(DefaultColor) \
  X(DownloadLimitBytes) \
  X(TimeAllowed) \
  X(MinutesUsedToday) \
  X(MinutesAllowed) \
  X(SecondsLeftText) \
  X(LogonTime) \
  X(LogonMinute) \
  X(LogonStamp) \
  X(LastCallStamp) \
  X(MinutesUsed) \
  X(MinutesLeft) \
  X(TimeAdjust) \
  X(SfLogonSeconds) \
  X(SfLine16) \
  X(BaudRate) \
  X(PortSpeed) \
  X(DorinfoBaudLine) \
  X(DoorSysBaudLine) \
  X(ComPortName) \
  X(ComPort) \
  X(DataBits) \
  X(NodeNumber) \
  X(LocalMode) \
  X(CommType) \
  X(CommHandle) \
  X(ErrorCorrecting) \
  X(CallinfoLine33) \
  X(LocalDisplay) \
  X(PrinterOn) \
  X(PageOn) \
  X(AlarmOn) \
  X(GraphicsMode) \
  X(ColourOn) \
  X(AnsiOn) \
  X(SfAnsiText) \
  X(DropFilePath) \
  X(SavedDropFilePath) \
  X(DropFileType) \
  X(DropCapabilities) \
  X(BbsName) \
  X(SysopFirstName) \
  X(SysopLastName) \
  X(SysopName) \
  X(DropBbsName) \
  X(DropSysopFirstName) \
  X(DropSysopLastName) \
  X(DropSysopName) \
  X(MainDirectory) \
  X(GenDirectory) \
  X(EventTime) \
  X(FossilText) \
  X(DoorName) \
  X(DoorVersion) \
  X(PcbExitFlag) \
  X(PcbNodeChat) \
  X(PcbLanguage) \
  X(PcbDatPath) \
  X(PcbUserFilePath) \
  X(UsersSysVersion) \
  X(LastTimeOn) \
  X(UsersSysDailyBytes) \
  X(UsersSysWord226) \
  X(UsersSysLong228) \
  X(UsersSysLong232) \
  X(UsersSysLong250) \
  X(UsersSysByte236) \
  X(PcbSysImage) \
  X(PcbUserImage) \
  X(UsersSysImage) \
  X(CallinfoLine10) \
  X(CallinfoLine16) \
  X(CallinfoLine24) \
  X(CallinfoLine27) \
  X(CallinfoLine28) \
  X(CallinfoLine32) \
  X(CallinfoLine34) \
  X(CallinfoLine36) \
  X(DoorSysLine39) \
  X(DoorSysLine40) \
  X(SfLine8) \
  X(SfLine9) \
  X(SfLine17) \
  X(SfLine18) \
  X(SfLine19) \
  X(SfLine20) \
  X(SfLine22) \
  X(SfLine23) \
  X(SfLine25) \
  X(TribbsLine15) \
  X(UserinfoLine9) \
  X(UserinfoLine12) \
  X(UserinfoLine11) \
  X(UserinfoLine13) \
  X(UserinfoLine16) \
  X(UserinfoLine17) \
  X(UserinfoLine18) \
  X(DropFile) \
  X(CommandLine) \
  X(InputText) \
  X(UseFossil) \
  X(PortIrq) \
  X(FossilStatus) \
  X(ChatActive) \
  X(HelpLineShown) \
  X(PauseShown) \
  X(LastActivity) \
  X(KeyboardTimeout) \
  X(DoorStartMinute) \
  X(MinutesInDoor) \
  X(CrLf) \
  X(EscText) \
  X(CursorRow) \
  X(CursorCol) \
  X(SuppressCodes) \
  X(PendingErrorNumber) \
  X(PendingErrorStage)
// clang-format on

// A field added to the record changes its size: this stops the build until
// the field is in the list above too (and the size here is the new one).
static_assert(sizeof(SessionRecord) == 2896, "a session field is missing from the dump list");

// Quoted and escaped, so an empty field shows as "" and blanks at the end of a value or control
// characters in it can be seen in the file.
std::string Value(const std::string& v) { return ::testing::PrintToString(v); }
// The overload is chosen by the field's declared type, so the dump list needs no type beside the
// name.
std::string Value(int16_t v) { return std::to_string(v); }
std::string Value(int32_t v) { return std::to_string(v); }
// The byte is promoted to int and printed as a number: 65 gives "65", not "A".
std::string Value(uint8_t v) { return std::to_string(v); }
// Flattens the nested drop file state into the single value that the field list expects for
// DropFile. Its members are named here by hand, so a member added to DropFileState shows in the
// dump once it is added here as well.
std::string Value(const DropFileState& v) {
  std::string out =
      "lineEnd " + Value(v.lineEnd) + ", lineCount " + std::to_string(v.lineCount) + ", extraLines";
  // The quotes keep the lines apart and countable: the two lines A and an empty one give
  // extraLines "A" "", while no extra lines leave the bare word.
  for (const std::string& line : v.extraLines) out += " " + Value(line);
  return out;
}

}  // namespace

// Reads the global Session as it stands at the call, so call it right after the step under test,
// before something else changes the record.
std::string SessionDump() {
  std::string out;
// One token gives both the label and the member, so the two cannot drift apart: MinutesAllowed
// holding 60 becomes "MinutesAllowed: 60" and a line end. The label and ": " are adjacent
// literals, joined before the + adds the std::string from Value.
#define QUILLORY_DUMP_FIELD(name) out += #name ": " + Value(Session.name) + "\n";
  // Expands to one statement per listed field, in the list's order. Moving an entry therefore
  // changes the dump and the files compared with it, and a name that is not in the record stops
  // the build.
  QUILLORY_SESSION_FIELDS(QUILLORY_DUMP_FIELD)
#undef QUILLORY_DUMP_FIELD
  return out;
}

// The dump is taken first and then handed over as plain text, so comparing, updating and reporting
// work just as they do for screens; "session" serves the messages alone. A difference is a
// non-fatal failure, and the test goes on after it.
void ExpectGoldenSession(const std::string& path) { ExpectGoldenFile(SessionDump(), path, "session"); }
