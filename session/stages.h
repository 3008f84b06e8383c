// Every stage number an error trap reports, in one place: the number is all
// that tells two failures apart in "LINTEL.ERR", so no two traps may share
// one (checked below when the header compiles). A new trap takes a free
// number in this list.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

// clang-format off
#define QUILLORY_ERROR_STAGES(X) \
  /* The application's own trap, and a failure before any numbered stage. */ \
  X(StageApplication, 0) \
  /* Door start-up, by its steps. */ \
  X(StageDosVersion, 2) \
  X(StageConstants, 3) \
  X(StageCommandLine, 6) \
  X(StageLocalSession, 9) \
  X(StageConfiguration, 11) \
  X(StageDropFile, 12) \
  X(StageSessionRules, 13) \
  X(StageAttachableConsole, 14) \
  X(StageStatusLine, 15) \
  X(StageOpenLine, 16) \
  /* Drop-file readers and writers. A reader's stage is also the code its */ \
  /* open test reports a missing file with. */ \
  X(StageReadCallinfoBbs, 20) \
  X(StageWriteCallinfoBbs, 21) \
  X(StageReadDoorSys, 30) \
  X(StageWriteDoorSys, 31) \
  X(StageReadDoor32Sys, 32) \
  X(StageReadDorinfoDef, 40) \
  X(StageWriteDorinfoDef, 41) \
  X(StageReadGtuserBbs, 45) \
  X(StageReadPcboardSys, 50) \
  X(StageWritePcboardSys, 51) \
  X(StageReadPcboardDat, 52) \
  X(StageReadUsersSys, 55) \
  X(StageWriteUsersSys, 56) \
  X(StageReadTribbsSys, 73) \
  X(StageWriteTribbsSys, 74) \
  X(StageReadUserinfoDat, 75) \
  X(StageWriteUserinfoDat, 76) \
  X(StageReadSfdoorsDat, 120) \
  X(StageWriteSfdoorsDat, 121) \
  /* Door core operations. */ \
  X(StageDoorInput, 220) \
  X(StagePressEnter, 221) \
  X(StageCheckSessionTime, 222) \
  X(StageCarrierLost, 223) \
  X(StageSysopKey, 230) \
  X(StageShell, 231) \
  X(StageChat, 232) \
  X(StageRestoreScreen, 233) \
  X(StageShowFile, 250) \
  /* Screen operations. */ \
  X(StagePrint, 301) \
  X(StageNewLines, 302) \
  X(StageClearScreen, 303) \
  X(StageClearToEndOfLine, 304) \
  X(StageSaveScreen, 305)
// clang-format on

enum ErrorStage : int16_t {
#define QUILLORY_STAGE_ENUMERATOR(name, number) name = number,
  QUILLORY_ERROR_STAGES(QUILLORY_STAGE_ENUMERATOR)
#undef QUILLORY_STAGE_ENUMERATOR
};

namespace stage_detail {
#define QUILLORY_STAGE_VALUE(name, number) number,
constexpr std::array kNumbers = {QUILLORY_ERROR_STAGES(QUILLORY_STAGE_VALUE)};
#undef QUILLORY_STAGE_VALUE
constexpr bool AllDistinct() {
  auto sorted = kNumbers;
  std::sort(sorted.begin(), sorted.end());
  return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}
static_assert(AllDistinct(), "two error traps share a stage number");
}  // namespace stage_detail
