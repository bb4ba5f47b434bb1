// A FileSystem wrapper that injects the failures the storage engine must survive:
// writes that fail with no space or an I/O error, short writes (part of the bytes land,
// then the write fails), and "the power went after write N": every later write,
// truncation, creation, removal and rename, of files and of directories, is silently
// dropped, so the files on disk hold exactly the first N writes. A reopen over the base
// file system then sees what a machine would see after the crash.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos_error.h"
#include "platform/file_system.h"
#include "tests/support/forwarding_file_system.h"

namespace veska::testing {

class FaultFileSystem : public ForwardingFileSystem {
 public:
  // kNoSpace, kIoError and kReadOnly fail as ENOSPC, EIO and EACCES would; kShortWrite
  // lands half of the bytes, then fails with no space.
  enum class Fault { kNoSpace, kIoError, kShortWrite, kReadOnly };

  explicit FaultFileSystem(FileSystem& base) : ForwardingFileSystem(base) {}

  // After `after` more good writes, the next `count` writes fail with `fault`.
  void FailWrites(Fault fault, int count = 1, int after = 0) {
    fault_ = fault;
    fail_from_ = writes_ + after;
    fail_until_ = fail_from_ + count;
  }
  // Every write after the next `n` is dropped.
  void PowerLossAfter(long n) { power_loss_at_ = writes_ + n; }
  // Counts every write attempt (dropped ones too).
  long writes() const { return writes_; }
  bool power_lost() const { return power_loss_at_ >= 0 && writes_ >= power_loss_at_; }

  IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    // Creating or truncating a file is a change on disk; opening one that exists for
    // writing without truncating it is not.
    const bool creates =
        mode == OpenMode::kCreate ||
        ((mode == OpenMode::kReadWriteShared || mode == OpenMode::kAppendOrCreate) &&
         !base().Exists(path));
    if (creates) {
      if (power_lost()) {
        *file = std::make_unique<LostFile>();
        return {};
      }
      ++writes_;
    }
    std::unique_ptr<File> inner;
    IoStatus status = base().Open(path, mode, &inner);
    if (status.ok()) *file = std::make_unique<FaultFile>(*this, std::move(inner));
    return status;
  }
  IoStatus Remove(const std::string& path) override {
    if (power_lost()) return {};
    ++writes_;
    return base().Remove(path);
  }
  IoStatus Rename(const std::string& from, const std::string& to) override {
    if (power_lost()) return {};
    ++writes_;
    return base().Rename(from, to);
  }
  IoStatus SetPermissions(const std::string& path, std::uint32_t permissions) override {
    if (power_lost()) return {};
    ++writes_;
    return base().SetPermissions(path, permissions);
  }
  IoStatus MakeDirectory(const std::string& path) override {
    if (power_lost()) return {};
    ++writes_;
    return base().MakeDirectory(path);
  }
  IoStatus RemoveDirectory(const std::string& path) override {
    if (power_lost()) return {};
    ++writes_;
    return base().RemoveDirectory(path);
  }

 private:
  // A file created after the power went: nothing reaches the disk.
  class LostFile : public File {
   public:
    IoStatus ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* got) override {
      *got = 0;
      if (offset < bytes_.size()) {
        *got = std::min(n, bytes_.size() - static_cast<std::size_t>(offset));
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), *got,
                    static_cast<char*>(buffer));
      }
      return {};
    }
    IoStatus WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) override {
      if (bytes_.size() < offset + n) bytes_.resize(offset + n);
      std::copy_n(static_cast<const char*>(buffer), n,
                  bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
      return {};
    }
    IoStatus Truncate(std::uint64_t size) override {
      bytes_.resize(size);
      return {};
    }
    IoStatus Size(std::uint64_t* size) override {
      *size = bytes_.size();
      return {};
    }
    IoStatus Sync() override { return {}; }

   private:
    std::string bytes_;
  };

  class FaultFile : public File {
   public:
    FaultFile(FaultFileSystem& fs, std::unique_ptr<File> inner)
        : fs_(fs), inner_(std::move(inner)) {}
    IoStatus ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* got) override {
      return inner_->ReadAt(offset, buffer, n, got);
    }
    IoStatus WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) override {
      if (fs_.power_lost()) {
        ++fs_.writes_;
        return {};
      }
      long index = fs_.writes_++;
      if (index >= fs_.fail_from_ && index < fs_.fail_until_) {
        const IoStatus failure = IoStatusFromErrno(fs_.fault_ == Fault::kIoError    ? EIO
                                                   : fs_.fault_ == Fault::kReadOnly ? EACCES
                                                                                    : ENOSPC);
        if (fs_.fault_ == Fault::kShortWrite && n > 1) inner_->WriteAt(offset, buffer, n / 2);
        return failure;
      }
      return inner_->WriteAt(offset, buffer, n);
    }
    IoStatus Truncate(std::uint64_t size) override {
      if (fs_.power_lost()) return {};
      ++fs_.writes_;
      return inner_->Truncate(size);
    }
    IoStatus Size(std::uint64_t* size) override { return inner_->Size(size); }
    IoStatus Sync() override { return inner_->Sync(); }

   private:
    FaultFileSystem& fs_;
    std::unique_ptr<File> inner_;
  };

  Fault fault_ = Fault::kNoSpace;
  long writes_ = 0;
  long fail_from_ = -1;
  long fail_until_ = -1;
  long power_loss_at_ = -1;
};

}  // namespace veska::testing
