/*
 * Reads and writes a file at a given offset, repeating the call for as long as the user chooses to
 * retry. Both functions return on success and otherwise hand the status to AskRetry, which either
 * asks for another attempt, throws a FatalError on Abort, or declines, and then the caller throws
 * HostIoFailure.
 */
#include "storage/block_io.h"

#include "storage/errors.h"

namespace veska::storage {
namespace {

bool IsCritical(const IoStatus& status) {
  return status.failure == HostFailure::kWriteProtected ||
         status.failure == HostFailure::kNoSpace || status.failure == HostFailure::kDataError ||
         status.failure == HostFailure::kNotReady;
}

// Asks the user about a critical failure; returns true to retry, throws on Abort.
bool AskRetry(const IoStatus& status, bool writing, const std::string& full_name,
              CriticalErrorHandler* prompt) {
  // Without a prompt, or for a failure that is not critical, the user is not asked and the caller
  // throws at once.
  if (prompt == nullptr || !IsCritical(status)) return false;
  CriticalError error;
  error.is_device = false;
  error.drive = 'C';
  error.writing = writing;
  error.kind = CriticalKindOf(status.failure);
  CriticalChoice choice = prompt->Ask(error);
  if (choice == CriticalChoice::kAbort) {
    // The failing call knows its file, so the report names it, with the DOS code.
    FatalError abort(err::kCriticalErrorAbort, full_name + " :" + std::to_string(status.dos_code),
                     status.dos_code);
    throw abort.WithHostCause(full_name, status.failure);
  }
  // Any answer other than Abort and Retry gives false and so ends in HostIoFailure.
  return choice == CriticalChoice::kRetry;
}

}  // namespace

CriticalKind CriticalKindOf(HostFailure failure) {
  switch (failure) {
    case HostFailure::kWriteProtected:
      return CriticalKind::kWriteProtected;
    case HostFailure::kNotReady:
      return CriticalKind::kNotReady;
    case HostFailure::kDataError:
      return CriticalKind::kDataError;
    default:
      // kNoSpace arrives here too: it counts as critical but is reported as a general failure.
      return CriticalKind::kGeneralFailure;
  }
}

std::size_t ReadBytes(File& file, const std::string& full_name, std::uint64_t offset, void* buffer,
                      std::size_t n, CriticalErrorHandler* prompt) {
  for (;;) {
    std::size_t got = 0;
    IoStatus status = file.ReadAt(offset, buffer, n, &got);
    // The count is not compared with n, so a caller that needs all n bytes must check it.
    if (status.ok()) return got;
    if (!AskRetry(status, /*writing=*/false, full_name, prompt)) {
      throw HostIoFailure(full_name, status);
    }
  }
}

void WriteBytes(File& file, const std::string& full_name, std::uint64_t offset, const void* buffer,
                std::size_t n, CriticalErrorHandler* prompt) {
  for (;;) {
    // A retry writes the whole range again from the same offset, so the buffer must stay unchanged
    // until the function returns.
    IoStatus status = file.WriteAt(offset, buffer, n);
    if (status.ok()) return;
    if (!AskRetry(status, /*writing=*/true, full_name, prompt)) {
      throw HostIoFailure(full_name, status);
    }
  }
}

}  // namespace veska::storage
