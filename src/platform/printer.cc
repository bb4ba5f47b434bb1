// Print jobs are delivered by spawning the configured command without a shell, its
// standard input an unlinked temporary file that holds the job (so a command that does
// not read it can neither block the program nor raise SIGPIPE), its output discarded so
// that nothing disturbs the screen; or by writing the job to a device path.
#include "platform/printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "platform/dos_error.h"

// POSIX leaves the declaration of this variable to the program; posix_spawnp needs it to pass our
// environment on.
extern char** environ;

namespace veska {
namespace {

// Indexed like targets_ and pending_: slot 0 is the standard printer, slot i is LPTi.
constexpr std::string_view kDeviceNames[kPrinterPortCount] = {"PRN", "LPT1", "LPT2", "LPT3"};

// The carriage return counts at the end only, so that a line with CRLF endings leaves none in the
// value: "\t lp \r" gives "lp".
std::string Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return std::string(s.substr(first, last - first + 1));
}

// Without a file argument lp prints its standard input, which is where Submit puts the job; raw
// keeps CUPS from converting the bytes.
PrinterTarget DefaultTarget() { return {PrinterTarget::Kind::kCommand, {"lp", "-o", "raw"}, {}}; }

// `value` as a target; `queue_allowed`: a single word names a CUPS queue.
std::optional<PrinterTarget> TargetFromValue(const std::string& value, bool queue_allowed) {
  // No value means that the caller picks the fallback.
  if (value.empty()) return std::nullopt;
  const bool one_word = value.find_first_of(" \t'\"\\") == std::string::npos;
  // An absolute path without blanks, quotes or backslashes is a device: "/dev/lp0" is opened,
  // while "/usr/bin/lpr -h" has a blank and goes on to be split as a command.
  if (value[0] == '/' && one_word) return PrinterTarget{PrinterTarget::Kind::kDevice, {}, value};
  // For a port, "office" becomes lp -d office -o raw. For the standard printer, the same single
  // word is the name of a program to run.
  if (queue_allowed && one_word)
    return PrinterTarget{PrinterTarget::Kind::kCommand, {"lp", "-d", value, "-o", "raw"}, {}};
  auto argv = SplitCommandLine(value);
  // An unclosed quote ends here and counts as no setting. The check also ensures that a command
  // target has an argv[0], which Submit relies on.
  if (!argv || argv->empty()) return std::nullopt;
  return PrinterTarget{PrinterTarget::Kind::kCommand, std::move(*argv), {}};
}

// Chooses which critical error the user is asked about. ENOSPC is what the Linux parallel port
// driver returns when the paper has run out.
CriticalKind KindFromErrno(int error_number) {
  switch (error_number) {
    case ENOSPC:
      return CriticalKind::kOutOfPaper;
    case EIO:
      return CriticalKind::kGeneralFailure;
    default:
      return CriticalKind::kNotReady;
  }
}

}  // namespace

// The settings file is read first and the environment second, so a variable wins over the file.
// Among lines of the same name the last one wins.
PrinterSettings ReadPrinterSettings(const std::string& working_directory,
                                    const settings::EnvLookup& env) {
  PrinterSettings s;
  for (const auto& [name, text] : settings::ReadSettingsLines(working_directory)) {
    const std::string value = Trim(text);
    if (name == "printer") s.standard = value;
    for (std::size_t i = 0; i < s.ports.size(); ++i)
      if (name == "lpt" + std::to_string(i + 1)) s.ports[i] = value;
  }
  // A variable that is set but empty counts as unset and leaves the file's value in place.
  if (const char* v = env("VESKA_PRINTER_COMMAND"); v != nullptr && *v != '\0')
    s.standard = Trim(v);
  for (std::size_t i = 0; i < s.ports.size(); ++i) {
    const std::string var = "VESKA_LPT" + std::to_string(i + 1);
    if (const char* v = env(var.c_str()); v != nullptr && *v != '\0') s.ports[i] = Trim(v);
  }
  return s;
}

// Splits with shell-like quoting but expands nothing: $, * and ~ stay ordinary characters. nullopt
// means an unclosed quote; a blank line gives an empty list.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  std::string current;
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (in_word) args.push_back(std::move(current));
      // A moved-from string has unspecified contents, so it is cleared before the next word.
      current.clear();
      in_word = false;
    } else if (c == '\'') {
      const auto close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      // Quoted text joins the current word, so a'b c'd is the single argument "ab cd".
      current.append(line.substr(i + 1, close - i - 1));
      i = close;
      // Set even when nothing was appended, so that '' yields an empty argument.
      in_word = true;
    } else if (c == '"') {
      in_word = true;
      for (++i;; ++i) {
        if (i >= line.size()) return std::nullopt;
        if (line[i] == '"') break;
        // Inside double quotes a backslash escapes only a quote or another backslash; before any
        // other character it is kept, so "a\b" stays a\b.
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\'))
          ++i;
        current += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      // Outside quotes a backslash takes the next character literally, a blank included. As the
      // last character of the line it has nothing to escape and falls through to the branch below
      // as itself.
      current += line[++i];
      in_word = true;
    } else {
      current += c;
      in_word = true;
    }
  }
  if (in_word) args.push_back(std::move(current));
  return args;
}

// Case does not matter and one trailing colon is dropped, so "lpt2:" is LPT2. PRN and LPT1 give
// the same port and thus share one pending job.
std::optional<PrinterPort> PortFromName(std::string_view name) {
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);
  std::string upper;
  // The cast matters because std::toupper is undefined for negative values, which a plain char
  // above 127 may have.
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "PRN" || upper == "LPT1") return PrinterPort::kLpt1;
  if (upper == "LPT2") return PrinterPort::kLpt2;
  if (upper == "LPT3") return PrinterPort::kLpt3;
  return std::nullopt;
}

Printer::Printer(const PrinterSettings& settings, CriticalErrorHandler& critical)
    : critical_(critical) {
  // Must be set before the loop, where it is the fallback of each port that has no usable setting
  // of its own.
  targets_[0] = TargetFromValue(settings.standard, false).value_or(DefaultTarget());
  for (std::size_t i = 0; i < settings.ports.size(); ++i)
    targets_[i + 1] = TargetFromValue(settings.ports[i], true).value_or(targets_[0]);
}

// Only collects bytes; nothing reaches a command or device until EndJob.
void Printer::Write(PrinterPort port, std::span<const std::uint8_t> bytes) {
  auto& job = pending_[static_cast<std::size_t>(port)];
  job.insert(job.end(), bytes.begin(), bytes.end());
}

void Printer::Write(PrinterPort port, std::string_view bytes) {
  Write(port, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool Printer::HasPendingJob() const {
  for (const auto& job : pending_)
    if (!job.empty()) return true;
  return false;
}

void Printer::DiscardJobs() {
  for (auto& job : pending_) job.clear();
}

// Delivers the pending jobs in slot order and asks the critical error handler about each failure.
// Returns 0, or the DOS code of the last job for which the answer was Fail.
int Printer::EndJob() {
  int result = 0;
  for (std::size_t i = 0; i < kPrinterPortCount; ++i) {
    std::vector<std::uint8_t> job;
    // The job leaves pending_ before it is submitted, so whatever the outcome, the next EndJob
    // does not send it again.
    job.swap(pending_[i]);
    if (job.empty()) continue;
    for (;;) {
      const auto failure = Submit(targets_[i], job);
      if (!failure) break;
      CriticalError error;
      error.is_device = true;
      error.is_standard_printer = i == 0;
      error.device_name = std::string(kDeviceNames[i]);
      error.kind = failure->kind;
      const CriticalChoice choice = critical_.Ask(error);
      // Submits the whole job again from its first byte.
      if (choice == CriticalChoice::kRetry) continue;
      if (choice == CriticalChoice::kAbort) {
        // Abort also drops the jobs of the ports not yet reached, so that they do not turn up in a
        // later EndJob.
        DiscardJobs();
        throw PrinterAbort{failure->dos_code, error.device_name};
      }
      // An answer other than Retry, Abort or Fail drops the job and leaves the result as it was.
      if (choice == CriticalChoice::kFail) result = failure->dos_code;
      break;
    }
  }
  return result;
}

// Delivers one job and returns nullopt on success. For a command this blocks until the command has
// ended.
std::optional<Printer::Failure> Printer::Submit(const PrinterTarget& target,
                                                const std::vector<std::uint8_t>& job) {
  if (target.kind == PrinterTarget::Kind::kDevice) {
    // Without O_CREAT a mistyped path fails instead of creating a file. O_NOCTTY keeps a serial
    // line from becoming the controlling terminal, and O_CLOEXEC keeps the descriptor out of
    // spawned programs.
    const int fd = ::open(target.device.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      const int e = errno;
      return Failure{IoStatusFromErrno(e, target.device.c_str()).dos_code, KindFromErrno(e)};
    }
    // A program file named by mistake is never written into.
    struct stat st;
    // Any execute bit on a regular file is enough to refuse; device nodes are not regular files
    // and pass.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0) {
      ::close(fd);
      return Failure{5, CriticalKind::kNotReady};
    }
    std::size_t done = 0;
    while (done < job.size()) {
      const ssize_t n = ::write(fd, job.data() + done, job.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // errno is saved before close can change it. A write that returns 0 is treated as EIO, or
        // the loop might never end.
        const int e = n < 0 ? errno : EIO;
        ::close(fd);
        return Failure{IoStatusFromErrno(e).dos_code, KindFromErrno(e)};
      }
      done += static_cast<std::size_t>(n);
    }
    // Some devices and file systems report a failed write only on close. EINTR is not taken as a
    // failure, since the bytes were already accepted.
    if (::close(fd) != 0 && errno != EINTR)
      return Failure{IoStatusFromErrno(errno).dos_code, KindFromErrno(errno)};
    return std::nullopt;
  }

  // The job as the command's standard input.
  std::FILE* input = std::tmpfile();
  if (input == nullptr) return Failure{IoStatusFromErrno(errno).dos_code, CriticalKind::kNotReady};
  // The child shares this descriptor's file offset, so the data must be flushed out of the stdio
  // buffer and the offset set back to 0, or the command would read nothing.
  const bool stored = std::fwrite(job.data(), 1, job.size(), input) == job.size() &&
                      std::fflush(input) == 0 && std::fseek(input, 0, SEEK_SET) == 0;
  if (!stored) {
    std::fclose(input);
    return Failure{IoStatusFromErrno(EIO).dos_code, CriticalKind::kNotReady};
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fileno(input), STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  // posix_spawnp wants char* but does not modify the strings; they belong to `target`, which
  // outlives the call.
  for (const auto& a : target.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Searches PATH for argv[0] and returns the error number itself instead of setting errno.
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child has its own descriptor by now, so the unlinked file lives on until the command is
  // done with it.
  std::fclose(input);
  if (spawned != 0) return Failure{kPrintCommandMissing, CriticalKind::kNotReady};

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal, such as a window resize, may interrupt the wait, which then starts again. After
    // any other error the outcome is unknown and counts as a refusal.
    if (errno != EINTR) return Failure{kPrintRefused, CriticalKind::kNotReady};
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  // 127: the program could not be executed after the fork.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
    return Failure{kPrintCommandMissing, CriticalKind::kNotReady};
  // Reached by any other exit status and by a command that a signal killed.
  return Failure{kPrintRefused, CriticalKind::kNotReady};
}

}  // namespace veska
