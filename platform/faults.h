// Every error number a failure carries, with the text the fatal report
// shows for it, in one place: the number is what "LINTEL.ERR" keeps, so no
// two failures may share one (checked below when the header compiles), and
// a number the list lacks shows as "Undefined error". The numbers are the
// ones a DOS door's runtime gave the same failures, which sysops look up.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

// clang-format off
#define QUILLORY_FAULTS(X) \
  X(FaultNextWithoutFor, 1, "NEXT without FOR") \
  X(FaultSyntaxError, 2, "Syntax Error") \
  X(FaultReturnWithoutGosub, 3, "RETURN without GOSUB") \
  X(FaultOutOfData, 4, "Out of DATA") \
  /* A value outside what the operation takes. */ \
  X(FaultIllegalFunctionCall, 5, "Illegal Function Call") \
  /* A number too large for its field. */ \
  X(FaultOverflow, 6, "Overflow") \
  X(FaultOutOfMemory, 7, "Out of Memory") \
  X(FaultSubscriptOutOfRange, 9, "Subscript out of range") \
  X(FaultDuplicateDefinition, 10, "Duplicate Definition") \
  X(FaultDivisionByZero, 11, "Division by Zero") \
  X(FaultTypeMismatch, 13, "Type Mismatch") \
  X(FaultOutOfStringSpace, 14, "Out of String Space") \
  X(FaultDeviceTimeout, 24, "Device Timeout") \
  X(FaultForWithoutNext, 26, "FOR without NEXT") \
  X(FaultWhileWithoutWend, 29, "WHILE without WEND") \
  X(FaultWendWithoutWhile, 30, "WEND without WHILE") \
  X(FaultFieldOverflow, 50, "FIELD overflow") \
  /* A file or descriptor that is not open, or not what it must be. */ \
  X(FaultBadFileNumber, 52, "Bad File Number") \
  X(FaultFileNotFound, 53, "File not found") \
  X(FaultBadFileMode, 54, "Bad File Mode") \
  X(FaultFileAlreadyOpen, 55, "File already OPEN") \
  /* Every failure of the outside world no other number names. */ \
  X(FaultDeviceIoError, 57, "Device I/O Error") \
  X(FaultFileAlreadyExists, 58, "File Already Exists") \
  X(FaultDiskFull, 61, "Disk Full") \
  /* A file that ends before what must be in it. */ \
  X(FaultInputPastEnd, 62, "Input Past End") \
  X(FaultBadRecordNumber, 63, "Bad record number") \
  X(FaultBadFileName, 64, "Bad file name") \
  X(FaultDeviceUnavailable, 68, "Device unavailable") \
  X(FaultPermissionDenied, 70, "Permission denied") \
  X(FaultPathFileAccessError, 75, "Path/File access error") \
  X(FaultPathNotFound, 76, "Path not found")
// clang-format on

enum FaultNumber : int {
#define QUILLORY_FAULT_ENUMERATOR(name, number, text) name = number,
  QUILLORY_FAULTS(QUILLORY_FAULT_ENUMERATOR)
#undef QUILLORY_FAULT_ENUMERATOR
};

namespace fault_detail {
struct Entry {
  int number;
  std::string_view text;
};
#define QUILLORY_FAULT_ENTRY(name, number, text) Entry{number, text},
constexpr std::array kFaults = {QUILLORY_FAULTS(QUILLORY_FAULT_ENTRY)};
#undef QUILLORY_FAULT_ENTRY
constexpr bool AllDistinct() {
  std::array<int, kFaults.size()> numbers{};
  for (size_t i = 0; i < kFaults.size(); ++i) numbers[i] = kFaults[i].number;
  std::sort(numbers.begin(), numbers.end());
  return std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end();
}
static_assert(AllDistinct(), "two faults share an error number");
}  // namespace fault_detail

// The fatal report's text for an error number.
constexpr std::string_view FaultText(int number) {
  for (const fault_detail::Entry& e : fault_detail::kFaults) {
    if (e.number == number) return e.text;
  }
  return "Undefined error";
}
