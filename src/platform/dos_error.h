// The one table that turns host (errno) failures into the DOS error codes that the
// program reports: 2 file not found, 3 path not found, 4 too many open files,
// 5 access denied, 6 invalid handle, 8 insufficient memory, 13 invalid data,
// 15 invalid drive, 14 anything else.
#pragma once

#include "platform/file_system.h"

namespace veska {

// `path` is used to tell a missing file (2) from a missing directory (3) on ENOENT.
IoStatus IoStatusFromErrno(int error_number, const char* path = nullptr);

}  // namespace veska
