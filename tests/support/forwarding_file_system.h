// A FileSystem that hands every call to another one; test doubles derive from it and
// override only the calls they watch or change.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace veska::testing {

// Passes arguments, output pointers and statuses through unchanged and keeps no state beyond a
// reference to the wrapped file system. Each method calls the base directly, never a sibling
// method, so overriding one call leaves the others as they were.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& base) : base_(base) {}

  // The File comes straight from the base, so its reads and writes bypass this wrapper; a subclass
  // that must see them has to wrap the File here, as FaultFileSystem does.
  IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    return base_.Open(path, mode, file);
  }
  IoStatus Remove(const std::string& path) override { return base_.Remove(path); }
  IoStatus Rename(const std::string& from, const std::string& to) override {
    return base_.Rename(from, to);
  }
  bool Exists(const std::string& path) override { return base_.Exists(path); }
  IoStatus MakeDirectory(const std::string& path) override { return base_.MakeDirectory(path); }
  IoStatus RemoveDirectory(const std::string& path) override { return base_.RemoveDirectory(path); }
  IoStatus ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries) override {
    return base_.ListDirectory(path, entries);
  }
  IoStatus SyncDirectory(const std::string& path) override { return base_.SyncDirectory(path); }
  IoStatus Lock(const std::string& path, LockMode mode, std::unique_ptr<FileLock>* lock) override {
    return base_.Lock(path, mode, lock);
  }
  IoStatus Inspect(const std::string& path, FileFacts* facts) override {
    return base_.Inspect(path, facts);
  }
  IoStatus SetPermissions(const std::string& path, std::uint32_t permissions) override {
    return base_.SetPermissions(path, permissions);
  }
  std::string FullName(const std::string& path) override { return base_.FullName(path); }

 protected:
  // Lets a subclass reach the wrapped file system without passing through its own overrides.
  FileSystem& base() { return base_; }

 private:
  // Not owned: the base must outlive this wrapper.
  FileSystem& base_;
};

}  // namespace veska::testing
