// The critical-error prompt: a disk or device error during a file or printer write is
// put to the user, who chooses Retry, Abort, Fail or Ignore. The storage engine and the
// printer call this interface; the screen layer implements the box.
#pragma once

#include <string>

namespace veska {

enum class CriticalChoice { kRetry, kAbort, kFail, kIgnore };

enum class CriticalKind {
  kWriteProtected,  // "Write to write protected disk"
  kNotReady,        // "Device not ready" ("Printer off-line" for the standard printer)
  kDataError,       // "CRC data error"
  kSectorNotFound,  // "Sector not found"
  kOutOfPaper,      // "Printer out of paper"
  kGeneralFailure,  // "General failure" ("Printer off-line" for the standard printer)
};

struct CriticalError {
  bool is_device = false;  // a device (printer) rather than a disk
  bool is_standard_printer = false;
  std::string device_name;  // for a device: e.g. "PRN", "LPT1"
  char drive = 'C';         // for a disk
  bool writing = true;      // for a disk: "write" or "read"
  CriticalKind kind = CriticalKind::kGeneralFailure;
};

class CriticalErrorHandler {
 public:
  virtual ~CriticalErrorHandler() = default;
  // Returns the user's choice. For a disk error only kRetry and kAbort are offered.
  virtual CriticalChoice Ask(const CriticalError& error) = 0;
};

// Answers Abort without asking; for tools without a screen.
class AbortingCriticalErrorHandler : public CriticalErrorHandler {
 public:
  CriticalChoice Ask(const CriticalError&) override { return CriticalChoice::kAbort; }
};

}  // namespace veska
