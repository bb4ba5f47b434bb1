// Files as the storage engine and the reports reach them. Every host file access of the
// data layer goes through a FileSystem, so tests can inject faults (no space, I/O error,
// short writes, "the power went at write N") without touching the disk.
//
// All functions return a DOS-style error code (0 success, 2 missing file, 3 missing
// directory, 4 too many open files, 5 access denied, ...); see storage/errors.h for the
// mapping from host errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace veska {

// How a host failure should be presented when it is a critical disk error.
enum class HostFailure {
  kNone,
  kWriteProtected,  // read-only file system
  kNotReady,        // device not ready / missing medium
  kDataError,       // I/O error (CRC data error)
  kNoSpace,         // disk full
  kReadOnlyFile,    // the file (or its directory) may not be written: permissions
  kSymbolicLink,    // a marker-like file is a symbolic link, which is never followed
  kOther,
};

struct IoStatus {
  int dos_code = 0;  // 0 on success
  HostFailure failure = HostFailure::kNone;
  bool sharing_violation = false;  // another program holds the file
  bool ok() const { return dos_code == 0; }
};

class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at offset; *got receives the count (short at end of file).
  virtual IoStatus ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* got) = 0;
  // Writes all n bytes at offset.
  virtual IoStatus WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) = 0;
  virtual IoStatus Truncate(std::uint64_t size) = 0;
  virtual IoStatus Size(std::uint64_t* size) = 0;
  virtual IoStatus Sync() = 0;
};

enum class OpenMode {
  kReadWriteDenyWrite,  // read and write; other programs may only read (fails with 5/32 if
                        // another program holds the file for writing)
  kReadOnly,
  kCreate,           // create or truncate, read and write, deny write to others
  kReadWriteShared,  // read and write, created when missing, holding nobody off (a file
                     // that the program also holds open elsewhere, such as a marker). A
                     // symbolic link in its place is refused (kSymbolicLink), never
                     // followed, so a planted link cannot make the program write elsewhere
  kAppendOrCreate,   // write at the end; create when missing
};

// An advisory lock on a file, held until it is destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

enum class LockMode { kShared, kExclusive };

// What Inspect finds at a path, without following a symbolic link there.
struct FileFacts {
  bool exists = false;
  bool symbolic_link = false;
  bool regular = false;           // a plain file (not a directory, device, FIFO or link)
  std::uint32_t permissions = 0;  // the permission bits, as 0600
};

struct DirectoryEntry {
  std::string name;
  bool directory = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // `path` is a host path (forward slashes), relative to the working directory or absolute.
  virtual IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) = 0;
  virtual IoStatus Remove(const std::string& path) = 0;
  virtual IoStatus Rename(const std::string& from, const std::string& to) = 0;
  virtual bool Exists(const std::string& path) = 0;
  virtual IoStatus MakeDirectory(const std::string& path) = 0;
  // Removes an empty directory.
  virtual IoStatus RemoveDirectory(const std::string& path) = 0;
  // The entries of a directory, without "." and "..".
  virtual IoStatus ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries) = 0;
  // Makes the creations, renames and removals in a directory durable.
  virtual IoStatus SyncDirectory(const std::string& path) = 0;
  // Takes `mode` lock of `path` (created when missing) without waiting. Any number of
  // holders share a kShared lock; a kExclusive one has a single holder. A lock another
  // holder keeps fails with sharing_violation set. Two opens in one process are two holders.
  virtual IoStatus Lock(const std::string& path, LockMode mode,
                        std::unique_ptr<FileLock>* lock) = 0;
  virtual IoStatus Inspect(const std::string& path, FileFacts* facts) = 0;
  virtual IoStatus SetPermissions(const std::string& path, std::uint32_t permissions) = 0;
  // The absolute host path of `path` as shown in reports.
  virtual std::string FullName(const std::string& path) = 0;
};

// The real file system of the host, relative to the process's working directory.
FileSystem& HostFileSystem();

}  // namespace veska
