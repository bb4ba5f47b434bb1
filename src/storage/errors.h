// The program-wide error code and its texts, and the stopping error report.
// File operations set the code (0 = success); failures that nothing can repair throw
// FatalError, which the program entry turns into the error report (exit status 255).
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/file_system.h"

namespace veska::storage {

namespace err {
inline constexpr int kOk = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInsufficientMemory = 8;
inline constexpr int kDataFileMismatch = 27;
inline constexpr int kRecordNotAvailable = 33;
inline constexpr int kRecordNotFound = 35;
inline constexpr int kInvalidDataFile = 36;
inline constexpr int kFileNotOpen = 37;
inline constexpr int kInvalidKeyFile = 38;
inline constexpr int kDuplicateKey = 40;
inline constexpr int kInvalidKeyDeclaration = 42;
inline constexpr int kInvalidFilename = 45;
inline constexpr int kKeyFileMustBeRebuilt = 46;
inline constexpr int kInvalidRecordDeclaration = 47;
inline constexpr int kFileAlreadyOpen = 51;
inline constexpr int kNoCreateAttribute = 54;
inline constexpr int kLogoutAlreadyActive = 59;
inline constexpr int kExclusiveAccessRequired = 63;
inline constexpr int kInvalidFileExtension = 66;
inline constexpr int kFileOpenedReadOnly = 67;
inline constexpr int kCriticalErrorAbort = 71;
}  // namespace err

// The text of an error code: "" for 0, the table text for 1..73, "UNKNOWN ERROR" above.
std::string_view ErrorText(int code);

// The text a DOS code shows on the report's DOS line: the table text for 1..18,
// "UNKNOWN DOS ERROR" above.
std::string_view DosErrorText(int dos_code);

// A failure that stops the program with the error report.
class FatalError : public std::exception {
 public:
  // `subject`: the full file name when known, else the operation's text ("ERROR IN ADD").
  FatalError(int code, std::string subject, int dos_code = 0, bool sharing_violation = false);
  const char* what() const noexcept override { return what_.c_str(); }

  int code() const { return code_; }
  const std::string& subject() const { return subject_; }
  int dos_code() const { return dos_code_; }
  bool sharing_violation() const { return sharing_violation_; }
  // For a host failure: the file it concerns (without the " :code" of the subject) and
  // what the host said, so that a tool can name the real cause (a full disk, a file that
  // may not be written). Empty and kNone otherwise.
  const std::string& file() const { return file_; }
  HostFailure failure() const { return failure_; }
  FatalError& WithHostCause(std::string file, HostFailure failure) {
    file_ = std::move(file);
    failure_ = failure;
    return *this;
  }

 private:
  int code_;
  std::string subject_;
  int dos_code_;
  bool sharing_violation_;
  std::string what_;
  std::string file_;
  HostFailure failure_ = HostFailure::kNone;
};

// Builds a FatalError for a failing host seek, read or write: the subject is the file's
// name followed by " :" and the DOS code, and the error code is the DOS code.
FatalError HostIoFailure(const std::string& full_name, int dos_code, bool sharing_violation);
// The same from the host's status, keeping its cause.
FatalError HostIoFailure(const std::string& full_name, const IoStatus& status);

// The program's version text, shown in the report and on the stop screen.
inline constexpr std::string_view kVersionText = "VESKA 1.0";

// The composed report text (lines ended by CR LF), for the halt window and the dump.
std::string ComposeErrorReport(const FatalError& error, const LocalDateTime& now);

// The one program-wide error code, set by every file operation.
class ErrorState {
 public:
  void Set(int code) { code_ = code; }
  void Clear() { code_ = 0; }
  int ERRORCODE() const { return code_; }
  std::string_view ERROR() const { return ErrorText(code_); }

 private:
  int code_ = 0;
};

}  // namespace veska::storage
