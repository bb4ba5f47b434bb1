// A private PulseAudio server for one test program, standing in for the sound system and
// its microphone: the daemon runs from a temporary directory (its home and runtime folder),
// speaks only on a Unix socket there, and has one source, "answer" (module-pipe-source),
// which hears what is written to a FIFO beside it. A feeder thread writes the samples
// handed to Say 10 ms at a time, at real time or faster; between them the source hears
// nothing at all (a microphone would go on with the room's noise: say that too). The
// source reads the FIFO only while a record stream is open on it, so say into it after
// the microphone's Start, and Hush what is left after an early Stop. The server dies with
// the test program and is removed at its end. Without the pulseaudio binary (the Debian
// package pulseaudio) Start says why and the tests skip.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/settings.h"

extern char** environ;

namespace veska::testing {

class PulseServer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kPiece = 160;  // 10 ms at 16 kHz

  // A running server, or nullptr with `why_not` saying what is missing.
  static std::unique_ptr<PulseServer> Start(std::string* why_not) {
    const std::string binary = FindBinary();
    if (binary.empty()) {
      *why_not = "no pulseaudio binary (the package pulseaudio)";
      return nullptr;
    }
    std::string pattern = "/tmp/veska-pulse-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      *why_not = "no temporary directory";
      return nullptr;
    }
    std::unique_ptr<PulseServer> server(new PulseServer(pattern));
    if (!server->Launch(binary, why_not)) return nullptr;
    return server;
  }

  ~PulseServer() {
    stopping_ = true;
    if (feeder_.joinable()) feeder_.join();
    if (fifo_ >= 0) ::close(fifo_);
    if (drain_ >= 0) ::close(drain_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      for (int tries = 0; tries < 200 && ::waitpid(pid_, &status, WNOHANG) == 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }

  // The server's address, as PULSE_SERVER takes it.
  std::string address() const { return "unix:" + dir_ + "/native"; }
  static const char* source() { return "answer"; }

  // The settings that lead the microphone to this server's source (or `device`), with
  // `more` (name=value) beside them.
  settings::EnvLookup Env(std::string device = source(), std::vector<std::string> more = {}) const {
    return [address = address(), device, more](const char* name) -> const char* {
      if (std::string(name) == "PULSE_SERVER") return address.c_str();
      if (std::string(name) == "VESKA_HEAR_DEVICE") return device.c_str();
      for (const std::string& setting : more) {
        if (setting.rfind(std::string(name) + "=", 0) == 0)
          return setting.c_str() + std::strlen(name) + 1;
      }
      return nullptr;
    };
  }

  // The source hears `samples` next (after what Say gave before), `speed` times faster
  // than real time; Say returns at once.
  void Say(const std::vector<std::int16_t>& samples, int speed = 1) {
    std::lock_guard lock(mutex_);
    for (std::size_t at = 0; at < samples.size(); at += kPiece) {
      Piece piece{};
      std::copy(
          samples.begin() + static_cast<std::ptrdiff_t>(at),
          samples.begin() + static_cast<std::ptrdiff_t>(std::min(at + kPiece, samples.size())),
          piece.samples);
      piece.speed = speed;
      queue_.push_back(piece);
    }
    said_times_.clear();
  }

  // Drops what Say gave that the source has not read yet.
  void Hush() {
    std::unique_lock lock(mutex_);
    queue_.clear();
    const std::uint64_t hush = ++hushes_;
    said_.wait(lock, [&] { return hushes_seen_ == hush; });
    char bytes[4096];
    while (::read(drain_, bytes, sizeof bytes) > 0) {
    }
  }

  // When each 10 ms piece of the last Say written so far began to be written.
  std::vector<Clock::time_point> SaidTimes() {
    std::lock_guard lock(mutex_);
    return said_times_;
  }

 private:
  struct Piece {
    std::int16_t samples[kPiece];
    int speed = 1;
  };

  explicit PulseServer(std::string dir) : dir_(std::move(dir)) {}

  static std::string FindBinary() {
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
      const std::size_t end = std::min(dirs.find(':', start), dirs.size());
      const std::string candidate = dirs.substr(start, end - start) + "/pulseaudio";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
    return "";
  }

  std::string Log() const {
    std::ifstream in(dir_ + "/server.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  bool Launch(const std::string& binary, std::string* why_not) {
    const std::string fifo = dir_ + "/answer.fifo";
    {
      std::ofstream script(dir_ + "/server.pa");
      script << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << dir_
             << "/native\n"
             << "load-module module-pipe-source source_name=" << source() << " file=" << fifo
             << " format=s16le rate=16000 channels=1\n"
             << "set-default-source " << source() << "\n";
    }
    // Its own home and runtime folder, and no server of the caller's to talk to.
    std::vector<std::string> env_strings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string value = *entry;
      if (value.rfind("HOME=", 0) == 0 || value.rfind("XDG_", 0) == 0 ||
          value.rfind("PULSE_", 0) == 0) {
        continue;
      }
      env_strings.push_back(value);
    }
    for (const char* name :
         {"HOME=", "XDG_RUNTIME_DIR=", "XDG_CONFIG_HOME=", "PULSE_RUNTIME_PATH="}) {
      env_strings.push_back(name + dir_);
    }
    std::vector<char*> envp;
    for (std::string& value : env_strings) envp.push_back(value.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {binary,
                                     "-n",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--disallow-exit",
                                     "--use-pid-file=no",
                                     "--disable-shm=yes",
                                     "--realtime=no",
                                     "--high-priority=no",
                                     "--log-target=stderr",
                                     "-F",
                                     dir_ + "/server.pa"};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string log = dir_ + "/server.log";
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Between fork and exec only what is safe in a child of a threaded program.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      ::dup2(log_fd, 1);
      ::dup2(log_fd, 2);
      ::execve(binary.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(log_fd);
    if (pid_ < 0) {
      pid_ = 0;
      *why_not = "pulseaudio cannot be started";
      return false;
    }
    // Ready when the socket and the FIFO are there; the source holds the FIFO open for
    // reading, so it opens for writing at once.
    namespace fs = std::filesystem;
    for (int tries = 0; tries < 500; ++tries) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        *why_not = "pulseaudio stopped: " + Log();
        return false;
      }
      if (fs::exists(dir_ + "/native") && fs::exists(fifo)) {
        drain_ = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        fifo_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fifo_ >= 0 && drain_ >= 0) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fifo_ < 0) {
      *why_not = "pulseaudio did not get ready: " + Log();
      return false;
    }
    feeder_ = std::thread([this] { Feed(); });
    return true;
  }

  // Writes all of `piece`, waiting while the FIFO is full; false when stopping or hushed.
  bool Write(const Piece& piece, std::uint64_t hush) {
    const char* bytes = reinterpret_cast<const char*>(piece.samples);
    std::size_t left = sizeof piece.samples;
    while (left > 0) {
      const ssize_t written = ::write(fifo_, bytes, left);
      if (written > 0) {
        bytes += written;
        left -= static_cast<std::size_t>(written);
        continue;
      }
      if (stopping_ || hushes_ != hush || (written < 0 && errno != EAGAIN && errno != EINTR)) {
        return false;
      }
      pollfd wait{fifo_, POLLOUT, 0};
      ::poll(&wait, 1, 20);
    }
    return true;
  }

  void Feed() {
    auto next = Clock::now();
    while (!stopping_) {
      int speed = 1;
      for (int written = 0; written < speed && !stopping_; ++written) {
        Piece piece{};
        std::uint64_t hush = 0;
        {
          std::lock_guard lock(mutex_);
          hushes_seen_ = hushes_.load();
          said_.notify_all();
          if (queue_.empty()) break;
          piece = queue_.front();
          speed = piece.speed;
          hush = hushes_;
        }
        {
          // Noted before the write: the source may read the piece before the write returns.
          std::lock_guard lock(mutex_);
          said_times_.push_back(Clock::now());
        }
        const bool whole = Write(piece, hush);
        std::lock_guard lock(mutex_);
        if (whole && hushes_ == hush) queue_.pop_front();
      }
      next += std::chrono::milliseconds(10);
      if (next < Clock::now()) next = Clock::now();
      std::this_thread::sleep_until(next);
    }
  }

  std::string dir_;
  pid_t pid_ = 0;
  int fifo_ = -1;
  int drain_ = -1;  // the FIFO's other end, to empty it
  std::thread feeder_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable said_;
  std::deque<Piece> queue_;
  std::vector<Clock::time_point> said_times_;
  std::atomic<std::uint64_t> hushes_{0};
  std::uint64_t hushes_seen_ = 0;  // the feeder is past the hushes up to this one
};

}  // namespace veska::testing
