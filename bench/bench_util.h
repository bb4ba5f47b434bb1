// Small helpers for the benchmark programs: wall-clock timing, scratch directories, the
// peak memory of a piece of work run in a forked child, and figure lines that state their
// goal beside the measurement.
#pragma once

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

namespace veska::bench {

template <typename F>
double SecondsOf(F&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
  return spent.count();
}

// A fresh directory below $TMPDIR (or /tmp), removed with everything in it at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A "VmRSS:" / "VmHWM:" line of /proc/self/status in KiB, or -1.
inline long ProcStatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, n, field) == 0) return std::strtol(line.c_str() + n, nullptr, 10);
  }
  return -1;
}

struct ChildPeak {
  bool ok = false;
  long peak_kib = 0;   // resident high-water mark of the work above the resident baseline
  double seconds = 0;  // wall time of the work in the child
};

// Runs `work` in a forked child that does nothing else, and reports how far its resident
// size rose above what the child held when the work began. The heap inherited from the
// parent is trimmed and the kernel's high-water mark reset first, so neither the parent's
// pages nor memory it freed earlier count, and the child's own allocations must touch
// fresh pages. `work` returns false on failure.
inline ChildPeak PeakInChild(const std::function<bool()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return {};
  if (pid == 0) {
    ::close(fds[0]);
    ::malloc_trim(0);
    {
      std::ofstream reset("/proc/self/clear_refs");
      reset << "5";  // resets VmHWM to the current VmRSS
    }
    ChildPeak result;
    const long baseline = ProcStatusKiB("VmRSS:");
    bool ok = false;
    try {
      result.seconds = SecondsOf([&] { ok = work(); });
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "child: unknown exception\n");
    }
    result.ok = ok;
    result.peak_kib = ProcStatusKiB("VmHWM:") - baseline;
    ssize_t written = ::write(fds[1], &result, sizeof result);
    ::_exit(written == sizeof result ? 0 : 1);
  }
  ::close(fds[1]);
  ChildPeak result;
  ssize_t got = ::read(fds[0], &result, sizeof result);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (got != sizeof result || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return result;
}

// One measurement against the baseline: both times, their ratio, and whether the ratio
// stays within `goal_ratio` (no goal when it is 0).
inline bool PrintVersus(const char* what, double veska_s, double sqlite_s, double goal_ratio,
                        int operations = 0) {
  const double ratio = sqlite_s > 0 ? veska_s / sqlite_s : 0;
  std::printf("  %-34s VESKA %9.1f ms  SQLite %9.1f ms  ratio %5.2f", what, veska_s * 1e3,
              sqlite_s * 1e3, ratio);
  if (operations > 0) {
    std::printf("  (%.2f / %.2f us/op)", veska_s * 1e6 / operations, sqlite_s * 1e6 / operations);
  }
  const bool met = goal_ratio <= 0 || ratio <= goal_ratio;
  if (goal_ratio > 0) std::printf("  goal <= %.2f %s", goal_ratio, met ? "met" : "MISSED");
  std::printf("\n");
  return met;
}

}  // namespace veska::bench
