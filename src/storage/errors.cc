/*
 * Turns numeric error codes into fixed texts, builds the exceptions for failing host operations
 * and lays out the stopping report. One table serves both kinds of code: program codes may use all
 * of it, DOS codes just its first 18 entries. A host failure becomes a FatalError whose error code
 * and DOS code are the same number, and the report composer relies on that equality to avoid
 * printing one failure twice. Nothing here keeps state between calls.
 */
#include "storage/errors.h"

#include <array>
#include <cstdio>

namespace veska::storage {
namespace {

// Texts of the codes 1..73, index = code - 1.
constexpr std::array<std::string_view, 73> kErrorTexts = {
    "INVALID FUNCTION NUMBER",
    "FILE NOT FOUND",
    "PATH NOT FOUND",
    "TOO MANY OPEN FILES",
    "ACCESS DENIED",
    "INVALID HANDLE",
    "MEMORY CORRUPTED",
    "INSUFFICIENT MEMORY",
    "INVALID MEMORY BLOCK ADDRESS",
    "INVALID ENVIRONMENT",
    "INVALID FORMAT",
    "INVALID ACCESS CODE",
    "INVALID DATA",
    "UNKNOWN DOS ERROR",
    "INVALID DRIVE",
    "CAN'T DELETE CURRENT DIRECTORY",
    "NOT SAME DEVICE",
    "NO MORE FILES",
    "MODULE NOT FOUND",
    "PROCEDURE OR FUNCTION NOT FOUND",
    "SUBSCRIPT OUT OF RANGE",
    "INCORRECT NUMBER OF PARAMETERS",
    "DEFINED AS FUNCTION IN BINARY MODULE",
    "DEFINED AS PROCEDURE IN BINARY MODULE",
    "EXTERNAL PARAMETER NOT PASSED",
    "FLOATING POINT EXCEPTION ERROR",
    "DATA FILE DOES NOT MATCH PROGRAM",
    "",
    "RETURN LOCATION WOULD BE OVERLAID",
    "ENTRY NOT FOUND",
    "ENTRY NOT AVAILABLE",
    "FILE IS ALREADY LOCKED",
    "RECORD NOT AVAILABLE",
    "END OF FILE",
    "RECORD NOT FOUND",
    "INVALID DATA FILE",
    "FILE NOT OPEN",
    "INVALID KEY FILE",
    "TOO MANY KEYS",
    "CREATES DUPLICATE KEY",
    "MODULE NOT COMPILED WITH CURRENT GLOBAL DATA",
    "INVALID KEY DECLARATION",
    "RECORD IS ALREADY HELD",
    "INVALID MORVENT PROGRAM",
    "INVALID FILENAME",
    "KEY FILE MUST BE REBUILT",
    "INVALID RECORD DECLARATION",
    ".SYM FILE NOT FOUND",
    "UNABLE TO LOG TRANSACTION",
    "MISSING RETURN",
    "FILE ALREADY OPEN",
    " HAS COMPILE ERRORS",
    "INVALID MORVENT FILE",
    "NO CREATE ATTRIBUTE",
    "FILE MUST BE SHARED",
    "KEY AND FILE MISMATCH",
    "EXTERNAL PARAMETER TYPE MISMATCH",
    "NO OPEN SCREEN",
    "LOGOUT ALREADY ACTIVE",
    "INVALID MEMO FILE",
    "EXTERNAL PARAMETER EXPECTED",
    "ASK/ACCEPT IN IDLE PROCEDURE",
    "EXCLUSIVE ACCESS REQUIRED",
    "SHARING VIOLATION",
    "UNABLE TO ROLLBACK TRANSACTION",
    "INVALID FILE EXTENSION",
    "FILE OPENED READ-ONLY",
    "VIRTUAL MEMORY ERROR",
    "NORMAL END OF PROGRAM",
    "USER ABORTED BY CONTROL BREAK",
    "CRITICAL ERROR ABORT",
    "RUN TIME HALT",
    "MEMO FILE NOT FOUND"};

// Formats in two passes: the first measures the text, the second writes it, so no length limit is
// needed. The arguments go through C varargs, so strings must be passed as char pointers, not as
// std::string or string_view.
std::string Format(const char* format, auto... args) {
  int n = std::snprintf(nullptr, 0, format, args...);
  std::string out(static_cast<std::size_t>(n), '\0');
  // The extra 1 lets snprintf put its terminator on the string's own closing null; with size()
  // alone the last character would be lost.
  std::snprintf(out.data(), out.size() + 1, format, args...);
  return out;
}

}  // namespace

std::string_view ErrorText(int code) {
  if (code == 0) return "";
  // Code 36 reads index 35, "INVALID DATA FILE". Code 28 is in range but its text is empty, and
  // negative codes fall through to the last return.
  if (code >= 1 && code <= 73) return kErrorTexts[static_cast<std::size_t>(code - 1)];
  return "UNKNOWN ERROR";
}

std::string_view DosErrorText(int dos_code) {
  if (dos_code == 0) return "";
  // Stops at 18 although the table goes on: DOS code 32 gives "UNKNOWN DOS ERROR" here, not the
  // table's entry 32.
  if (dos_code >= 1 && dos_code <= 18) return kErrorTexts[static_cast<std::size_t>(dos_code - 1)];
  return "UNKNOWN DOS ERROR";
}

// what_ is built from subject_, not from the parameter, which has been moved from by then. This
// needs subject_ to stay declared before what_ in the class.
FatalError::FatalError(int code, std::string subject, int dos_code, bool sharing_violation)
    : code_(code),
      subject_(std::move(subject)),
      dos_code_(dos_code),
      sharing_violation_(sharing_violation),
      what_(subject_ + ": " + std::string(ErrorText(code))) {}

FatalError HostIoFailure(const std::string& full_name, int dos_code, bool sharing_violation) {
  // For DOS code 5 on "A.DAT" the subject becomes "A.DAT :5", so the bare name is stored
  // separately below.
  FatalError error(dos_code, full_name + " :" + std::to_string(dos_code), dos_code,
                   sharing_violation);
  error.WithHostCause(full_name, HostFailure::kNone);
  return error;
}

FatalError HostIoFailure(const std::string& full_name, const IoStatus& status) {
  FatalError error = HostIoFailure(full_name, status.dos_code, status.sharing_violation);
  // Replaces the kNone set by the other overload with the host's own cause.
  error.WithHostCause(full_name, status.failure);
  return error;
}

std::string ComposeErrorReport(const FatalError& error, const LocalDateTime& now) {
  // Two-digit year: "year - 1900" would print 2026 as "126".
  std::string date = Format("%2u/%02u/%02u", static_cast<unsigned>(now.month),
                            static_cast<unsigned>(now.day), static_cast<unsigned>(now.year % 100));
  // Hour 15 becomes 3 with "PM"; noon stays 12 and is "PM" as well.
  int hour12 = now.hour <= 12 ? now.hour : now.hour - 12;
  const char* meridiem = now.hour < 12 ? "AM" : "PM";
  std::string time = Format("%2d:%02d %s", hour12, now.minute, meridiem);

  std::string_view code_text =
      error.code() > 73 ? std::string_view("** INTERNAL ERROR **") : ErrorText(error.code());
  int dos_code = error.dos_code();
  std::string dos_text(DosErrorText(dos_code));
  // A host failure carries the same number in both codes, so the DOS line is reset to 0 with no
  // text.
  if (dos_code == error.code()) {
    dos_code = 0;
    dos_text.clear();
  } else if (dos_code == 5 && error.sharing_violation()) {
    // Reached only when the error code is not itself 5. The text is set by hand because
    // DosErrorText has none for 32.
    dos_code = 32;
    dos_text = "SHARING VIOLATION";
  }
  // The temporary strings behind these c_str() pointers live until the whole return expression
  // ends, which covers both passes of Format.
  return Format("%s %s %s %s\r\n%s\r\nERROR CODE:%d %s\r\nDOS ERROR :%d %s\r\n", "MORVENT",
                std::string(kVersionText).c_str(), date.c_str(), time.c_str(),
                error.subject().c_str(), error.code(), std::string(code_text).c_str(), dos_code,
                dos_text.c_str());
}

}  // namespace veska::storage
