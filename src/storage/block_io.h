// Reading and writing exact byte ranges of the data and key files. Host failures of a
// write that the user can repair (no space, I/O error, read-only file system) go
// through the critical-error prompt first; Abort and unrecoverable failures throw
// FatalError (the stopping error report).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/critical_error.h"
#include "platform/file_system.h"

namespace veska::storage {

// Reads up to n bytes at offset and returns how many were read (fewer at end of file).
// A host failure throws HostIoFailure for `full_name`.
std::size_t ReadBytes(File& file, const std::string& full_name, std::uint64_t offset, void* buffer,
                      std::size_t n, CriticalErrorHandler* prompt);

// Writes all n bytes at offset. A critical failure asks `prompt` (when given): Retry
// repeats, Abort throws FatalError 71; anything else throws HostIoFailure.
void WriteBytes(File& file, const std::string& full_name, std::uint64_t offset, const void* buffer,
                std::size_t n, CriticalErrorHandler* prompt);

// The prompt text kind for a host failure.
CriticalKind CriticalKindOf(HostFailure failure);

}  // namespace veska::storage
