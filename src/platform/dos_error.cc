/*
 * Turns one errno value into an IoStatus: a DOS code and, for some errors, a host failure kind or
 * the sharing flag, which tell apart causes that share a code. Code 5, for instance, comes from a
 * refused permission, a busy file or a read-only file system. Only ENOENT needs more than the
 * number, and for it the file system is looked at during the call.
 */
#include "platform/dos_error.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace veska {
namespace {

bool ParentDirectoryExists(const char* path) {
  std::string p(path);
  auto slash = p.find_last_of('/');
  // A bare name lies in the current directory, which is taken to exist.
  if (slash == std::string::npos) return true;
  // For "/x.dat" the slash is at 0 and substr would give an empty path, so the root is named
  // outright; "/data/x.dat" gives "/data".
  std::string parent = slash == 0 ? "/" : p.substr(0, slash);
  struct stat st;
  return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

IoStatus IoStatusFromErrno(int error_number, const char* path) {
  IoStatus status;
  switch (error_number) {
    case 0:
      return status;
    case ENOENT:
      status.dos_code = (path != nullptr && !ParentDirectoryExists(path)) ? 3 : 2;
      break;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG:
      status.dos_code = 3;
      break;
    case EMFILE:
    case ENFILE:
      status.dos_code = 4;
      break;
    case EACCES:
    case EPERM:
      status.dos_code = 5;
      status.failure = HostFailure::kReadOnlyFile;
      break;
    case EISDIR:
    case EEXIST:
      status.dos_code = 5;
      break;
    case EWOULDBLOCK:
    case EBUSY:
    case ETXTBSY:
      status.dos_code = 5;
      status.sharing_violation = true;
      break;
    case EROFS:
      status.dos_code = 5;
      status.failure = HostFailure::kWriteProtected;
      break;
    case EBADF:
      status.dos_code = 6;
      break;
    case ENOMEM:
      status.dos_code = 8;
      break;
    case EIO:
      status.dos_code = 13;
      status.failure = HostFailure::kDataError;
      break;
    case ENOSPC:
    case EDQUOT:
      status.dos_code = 14;
      status.failure = HostFailure::kNoSpace;
      break;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      status.dos_code = 15;
      status.failure = HostFailure::kNotReady;
      break;
    default:
      status.dos_code = 14;
      status.failure = HostFailure::kOther;
      break;
  }
  return status;
}

}  // namespace veska
