// Every stage number an error trap reports, in one place: the number is all
// that tells two failures apart in "LINTEL.ERR", so no two traps share one.
// A new trap takes a free number here (a unit test checks that none is used
// twice).
#pragma once

#include <cstdint>

enum ErrorStage : int16_t {
  // The application's own trap, and a failure before any numbered stage.
  StageApplication = 0,

  // Door start-up, by its steps.
  StageDosVersion = 2,
  StageConstants = 3,
  StageCommandLine = 6,
  StageLocalSession = 9,
  StageConfiguration = 11,
  StageDropFile = 12,
  StageSessionRules = 13,
  StageStatusLine = 15,
  StageOpenLine = 16,

  // Drop-file readers and writers. A reader's stage is also the code its
  // open test reports a missing file with.
  StageReadCallinfoBbs = 20,
  StageWriteCallinfoBbs = 21,
  StageReadDoorSys = 30,
  StageWriteDoorSys = 31,
  StageReadDorinfoDef = 40,
  StageWriteDorinfoDef = 41,
  StageReadGtuserBbs = 45,
  StageReadPcboardSys = 50,
  StageWritePcboardSys = 51,
  StageReadPcboardDat = 52,
  StageReadUsersSys = 55,
  StageWriteUsersSys = 56,
  StageReadTribbsSys = 73,
  StageWriteTribbsSys = 74,
  StageReadUserinfoDat = 75,
  StageWriteUserinfoDat = 76,
  StageReadSfdoorsDat = 120,
  StageWriteSfdoorsDat = 121,

  // Door core operations.
  StageDoorInput = 220,
  StagePressEnter = 221,
  StageCheckSessionTime = 222,
  StageCarrierLost = 223,
  StageSysopKey = 230,
  StageShell = 231,
  StageChat = 232,
  StageRestoreScreen = 233,
  StageShowFile = 250,

  // Screen operations.
  StagePrint = 301,
  StageNewLines = 302,
  StageClearScreen = 303,
  StageClearToEndOfLine = 304,
  StageSaveScreen = 305,
};
