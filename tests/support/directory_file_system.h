// A FileSystem whose relative paths lie below a directory of its own instead of the
// process's working directory, so that a test can give the program a working directory
// without changing the process's. Absolute paths pass through unchanged.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace veska::testing {

class DirectoryFileSystem : public FileSystem {
 public:
  DirectoryFileSystem(FileSystem& base, std::string directory)
      : base_(base), directory_(std::move(directory)) {}

  // The path that `path` names on the base file system.
  std::string Resolve(const std::string& path) const {
    return !path.empty() && path[0] == '/' ? path : directory_ + "/" + path;
  }

  IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    return base_.Open(Resolve(path), mode, file);
  }
  IoStatus Remove(const std::string& path) override { return base_.Remove(Resolve(path)); }
  IoStatus Rename(const std::string& from, const std::string& to) override {
    return base_.Rename(Resolve(from), Resolve(to));
  }
  bool Exists(const std::string& path) override { return base_.Exists(Resolve(path)); }
  IoStatus MakeDirectory(const std::string& path) override {
    return base_.MakeDirectory(Resolve(path));
  }
  IoStatus RemoveDirectory(const std::string& path) override {
    return base_.RemoveDirectory(Resolve(path));
  }
  IoStatus ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries) override {
    return base_.ListDirectory(Resolve(path), entries);
  }
  IoStatus SyncDirectory(const std::string& path) override {
    return base_.SyncDirectory(Resolve(path));
  }
  IoStatus Lock(const std::string& path, LockMode mode, std::unique_ptr<FileLock>* lock) override {
    return base_.Lock(Resolve(path), mode, lock);
  }
  IoStatus Inspect(const std::string& path, FileFacts* facts) override {
    return base_.Inspect(Resolve(path), facts);
  }
  IoStatus SetPermissions(const std::string& path, std::uint32_t permissions) override {
    return base_.SetPermissions(Resolve(path), permissions);
  }
  std::string FullName(const std::string& path) override { return base_.FullName(Resolve(path)); }

 private:
  FileSystem& base_;
  std::string directory_;
};

}  // namespace veska::testing
