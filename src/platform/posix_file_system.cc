// FileSystem over POSIX calls. "Other programs may only read": a file opened for
// writing holds an exclusive flock, so a second writer is refused with a sharing
// violation and falls back to reading only.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/dos_error.h"
#include "platform/file_system.h"

namespace veska {
namespace {

// Owns the descriptor and closes it when destroyed, which also drops a flock taken by Open.
class PosixFile : public File {
 public:
  PosixFile(int fd, bool append) : fd_(fd), append_(append) {}
  ~PosixFile() override { ::close(fd_); }

  // Repeats short reads until `n` bytes or the end of the file. Success with `got` below `n` means
  // the end was reached: 100 bytes asked at offset 950 of a 1000-byte file give 50. On an error
  // `got` still counts the bytes read before it.
  IoStatus ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* got) override {
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < n) {
      ssize_t r = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        // A signal interrupted the call before it moved data; the same piece is tried again.
        if (errno == EINTR) continue;
        *got = done;
        return IoStatusFromErrno(errno);
      }
      if (r == 0) break;
      done += static_cast<std::size_t>(r);
    }
    *got = done;
    return {};
  }

  // Writes everything or reports an error; what was written before the error stays in the file,
  // and the caller is not told how much.
  IoStatus WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) override {
    std::size_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < n) {
      // In append mode `offset` is ignored: O_APPEND puts each write at the current end of the
      // file.
      ssize_t r = append_ ? ::write(fd_, in + done, n - done)
                          : ::pwrite(fd_, in + done, n - done, static_cast<off_t>(offset + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return IoStatusFromErrno(errno);
      }
      done += static_cast<std::size_t>(r);
    }
    return {};
  }

  IoStatus Truncate(std::uint64_t size) override {
    // A size beyond the present end lengthens the file with zero bytes.
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) return IoStatusFromErrno(errno);
    return {};
  }

  IoStatus Size(std::uint64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return IoStatusFromErrno(errno);
    *size = static_cast<std::uint64_t>(st.st_size);
    return {};
  }

  IoStatus Sync() override {
    if (::fsync(fd_) != 0) return IoStatusFromErrno(errno);
    return {};
  }

 private:
  int fd_;
  bool append_;
};

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { ::close(fd_); }  // closing the file releases its lock

 private:
  int fd_;
};

class PosixFileSystem : public FileSystem {
 public:
  // The order matters: open, refuse a directory, lock, and only then empty the file. `file` is set
  // only on success; each failure after the open closes the descriptor.
  IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    int flags = O_CLOEXEC;
    bool lock = false;
    bool append = false;
    switch (mode) {
      // Without O_CREAT, so a missing file is an error here.
      case OpenMode::kReadWriteDenyWrite:
        flags |= O_RDWR;
        lock = true;
        break;
      case OpenMode::kReadOnly:
        flags |= O_RDONLY;
        break;
      case OpenMode::kCreate:
        flags |= O_RDWR | O_CREAT;
        lock = true;
        break;
      // Takes no lock, so several programs can have the file open for writing at once. O_NOFOLLOW
      // refuses a symbolic link as the last part of the path.
      case OpenMode::kReadWriteShared:
        flags |= O_RDWR | O_CREAT | O_NOFOLLOW;
        break;
      case OpenMode::kAppendOrCreate:
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        append = true;
        break;
    }
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
      // With O_NOFOLLOW this errno is how open reports the link, so the caller gets a failure kind
      // of its own for it.
      if (errno == ELOOP && (flags & O_NOFOLLOW)) {
        IoStatus refused;
        refused.dos_code = 5;
        refused.failure = HostFailure::kSymbolicLink;
        return refused;
      }
      return IoStatusFromErrno(errno, path.c_str());
    }
    struct stat st;
    // Opening a directory read-only succeeds in POSIX, so it has to be turned away here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return IoStatusFromErrno(EISDIR);
    }
    // LOCK_NB refuses at once instead of waiting for the holder. The lock belongs to this open of
    // the file, so a second locking open in the same process is refused too.
    if (lock && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      // Kept because close may change errno.
      int saved = errno;
      ::close(fd);
      return IoStatusFromErrno(saved);
    }
    // Emptied only once the lock is held; O_TRUNC in the open call would wipe a file that another
    // writer still has locked.
    if (mode == OpenMode::kCreate && ::ftruncate(fd, 0) != 0) {
      int saved = errno;
      ::close(fd);
      return IoStatusFromErrno(saved);
    }
    *file = std::make_unique<PosixFile>(fd, append);
    return {};
  }

  IoStatus Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return IoStatusFromErrno(errno, path.c_str());
    return {};
  }

  IoStatus Rename(const std::string& from, const std::string& to) override {
    // An existing target is replaced in one step. The error is reported with `from`, even when the
    // trouble lies with `to`.
    if (::rename(from.c_str(), to.c_str()) != 0) return IoStatusFromErrno(errno, from.c_str());
    return {};
  }

  bool Exists(const std::string& path) override {
    struct stat st;
    // Follows links, so a link whose target is missing does not exist here, though Inspect reports
    // it. Any other stat failure also gives false.
    return ::stat(path.c_str(), &st) == 0;
  }

  IoStatus MakeDirectory(const std::string& path) override {
    if (::mkdir(path.c_str(), 0755) != 0) return IoStatusFromErrno(errno, path.c_str());
    return {};
  }

  IoStatus RemoveDirectory(const std::string& path) override {
    // Removes only an empty directory.
    if (::rmdir(path.c_str()) != 0) return IoStatusFromErrno(errno, path.c_str());
    return {};
  }

  IoStatus ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries) override {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return IoStatusFromErrno(errno, path.c_str());
    // Cleared only after the directory has opened, so a failed open leaves the caller's list
    // alone. Names come in the order readdir gives them, unsorted.
    entries->clear();
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      // lstat looks at the entry itself: a link to a directory is listed as not a directory, as is
      // an entry that can't be examined.
      const bool directory = ::lstat((path + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      entries->push_back({name, directory});
    }
    ::closedir(dir);
    return {};
  }

  // Flushes the directory's own entries, which syncing a file does not cover; needed for a
  // creation or rename to last through a power loss.
  IoStatus SyncDirectory(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return IoStatusFromErrno(errno, path.c_str());
    const int synced = ::fsync(fd);
    const int saved = errno;
    ::close(fd);
    if (synced != 0) return IoStatusFromErrno(saved);
    return {};
  }

  // The lock file is created when missing and stays on disk after release. Several shared holders
  // can coexist, an exclusive one excludes all others, and a conflict fails at once. The lock
  // lasts as long as the returned object.
  IoStatus Lock(const std::string& path, LockMode mode, std::unique_ptr<FileLock>* lock) override {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return IoStatusFromErrno(errno, path.c_str());
    if (::flock(fd, (mode == LockMode::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
      const int saved = errno;
      ::close(fd);
      return IoStatusFromErrno(saved);
    }
    *lock = std::make_unique<PosixFileLock>(fd);
    return {};
  }

  IoStatus Inspect(const std::string& path, FileFacts* facts) override {
    *facts = {};
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      // A missing path is a valid answer: success with `exists` still false.
      return errno == ENOENT ? IoStatus{} : IoStatusFromErrno(errno, path.c_str());
    }
    facts->exists = true;
    facts->symbolic_link = S_ISLNK(st.st_mode);
    facts->regular = S_ISREG(st.st_mode);
    // Drops the file type bits and keeps the permission, set-id and sticky bits: 0100644 becomes
    // 0644.
    facts->permissions = static_cast<std::uint32_t>(st.st_mode & 07777);
    return {};
  }

  IoStatus SetPermissions(const std::string& path, std::uint32_t permissions) override {
    // Acts on the target of a symbolic link, unlike Inspect, which describes the link.
    if (::chmod(path.c_str(), static_cast<mode_t>(permissions)) != 0) {
      return IoStatusFromErrno(errno, path.c_str());
    }
    return {};
  }

  // Joins text only and resolves neither ".." nor links: "a/b" in "/srv" gives "/srv/a/b". Without
  // a readable current directory the path comes back unchanged.
  std::string FullName(const std::string& path) override {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
    std::string full(cwd);
    // In the root directory the name already ends in a slash, and another would double it.
    if (full.back() != '/') full += '/';
    return full + path;
  }
};

}  // namespace

FileSystem& HostFileSystem() {
  // Built on the first call and shared by all callers; it holds no state of its own.
  static PosixFileSystem file_system;
  return file_system;
}

}  // namespace veska
