// A FileSystem that stops the thread calling it at one chosen call, until the test lets it
// go on: a race between two programs made reproducible. The program runs on a thread of
// its own; the test waits until it is paused, does what the other program would do
// meanwhile, and resumes it.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/file_system.h"
#include "tests/support/forwarding_file_system.h"

namespace veska::testing {

class PausingFileSystem : public ForwardingFileSystem {
 public:
  enum class Call { kOpen, kRename, kMakeDirectory };
  // Whether a call (its kind and its first path) is where to stop.
  using Match = std::function<bool(Call call, const std::string& path)>;

  PausingFileSystem(FileSystem& base, Match match)
      : ForwardingFileSystem(base), match_(std::move(match)) {}

  // Blocks until the program has stopped at the call (true), or has ended without
  // reaching it (false: Ended() was called).
  bool WaitUntilPaused() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return paused_ || ended_; });
    return paused_;
  }
  // Lets the paused call go on.
  void Resume() {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = false;
    resumed_ = true;
    changed_.notify_all();
  }
  // The program's thread calls this when it returns.
  void Ended() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    Stop(Call::kOpen, path);
    return ForwardingFileSystem::Open(path, mode, file);
  }
  IoStatus Rename(const std::string& from, const std::string& to) override {
    Stop(Call::kRename, from);
    return ForwardingFileSystem::Rename(from, to);
  }
  IoStatus MakeDirectory(const std::string& path) override {
    Stop(Call::kMakeDirectory, path);
    return ForwardingFileSystem::MakeDirectory(path);
  }

 private:
  void Stop(Call call, const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (resumed_ || paused_ || !match_(call, path)) return;
    paused_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return resumed_; });
  }

  Match match_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool paused_ = false;
  bool resumed_ = false;
  bool ended_ = false;
};

}  // namespace veska::testing
