// Host printing: the standard printer stream and the printer ports LPT1-LPT3 (PRN is
// LPT1). Bytes written to a printer are collected and handed to the host as one job when
// the job ends; they go out exactly as written (code page 866, no filtering). A failed
// submission is put to the user through the critical-error prompt.
//
// Where a printer leads (PrinterSettings, read by ReadPrinterSettings):
//   standard printer  $VESKA_PRINTER_COMMAND, else `printer=` in veska.conf of the
//                     working directory, else the command `lp -o raw` (CUPS, no
//                     filtering). A single word starting with "/" is a device or file
//                     that is written directly (it must exist and is never created; a
//                     regular file with an execute bit is refused); any other value is a
//                     command line, split at blanks with '...' and "..." quoting and
//                     backslash escapes, and run without a shell with the job on its
//                     standard input (quote a lone program path: '/usr/bin/myprint').
//   LPTn              $VESKA_LPTn, else `lptn=` in veska.conf, else the standard printer.
//                     A single word starting with "/" is a device path as above; any
//                     other single word names a CUPS queue, printed with
//                     `lp -d QUEUE -o raw`; anything else is a command line as above.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/critical_error.h"
#include "platform/settings.h"

namespace veska {

// The printers a program can reach.
enum class PrinterPort { kStandard = 0, kLpt1 = 1, kLpt2 = 2, kLpt3 = 3 };
inline constexpr std::size_t kPrinterPortCount = 4;

// DOS error codes of a failed print job, returned when the user answers Fail.
inline constexpr int kPrintCommandMissing = 2;  // the command cannot be started
inline constexpr int kPrintRefused = 5;         // the command ended with a non-zero status

// Where the bytes of one printer go.
struct PrinterTarget {
  enum class Kind { kCommand, kDevice } kind = Kind::kCommand;
  std::vector<std::string> argv;  // kCommand: program and arguments
  std::string device;             // kDevice: absolute path
};

// Raw settings values; empty strings mean "not set".
struct PrinterSettings {
  std::string standard;              // printer=
  std::array<std::string, 3> ports;  // lpt1=, lpt2=, lpt3=
};

// Reads the settings from the environment and veska.conf of `working_directory` (an
// environment variable wins over the file; a missing file sets nothing).
PrinterSettings ReadPrinterSettings(const std::string& working_directory,
                                    const settings::EnvLookup& env);

// Splits a command line into arguments: blanks separate, '...' keeps everything
// literally, "..." keeps blanks, a backslash outside single quotes takes the next
// character as it is. No shell expansion of any kind. nullopt for an unclosed quote.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line);

// LPT1, LPT2, LPT3 and PRN (any case, an optional trailing ':') name a printer port.
std::optional<PrinterPort> PortFromName(std::string_view name);

// Raised when the user answers Abort for a failed print job. The program entry turns it
// into the error report for error 71 "CRITICAL ERROR ABORT".
struct PrinterAbort {
  int dos_code = 0;
  std::string device;  // "PRN", "LPT1", ...
};

class Printer {
 public:
  // `critical` must outlive the printer. Invalid command lines fall back to the default.
  Printer(const PrinterSettings& settings, CriticalErrorHandler& critical);
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  const PrinterTarget& target(PrinterPort port) const {
    return targets_[static_cast<std::size_t>(port)];
  }

  // Adds bytes to the pending job of `port`. Never fails: delivery happens at EndJob.
  void Write(PrinterPort port, std::span<const std::uint8_t> bytes);
  void Write(PrinterPort port, std::string_view bytes);

  // Submits each port's pending job (the standard printer first). A failure goes
  // through the critical-error prompt: Retry submits again, Ignore drops the job as if
  // printed, Fail gives up on it and its DOS code is returned (the last one when several
  // fail), Abort throws PrinterAbort after dropping every pending job. 0 when all went.
  int EndJob();

  // Drops every pending job unprinted (for a procedure left by an exception).
  void DiscardJobs();

  bool HasPendingJob() const;

 private:
  struct Failure {
    int dos_code = 0;
    CriticalKind kind = CriticalKind::kNotReady;
  };
  std::optional<Failure> Submit(const PrinterTarget& target, const std::vector<std::uint8_t>& job);
  std::array<PrinterTarget, kPrinterPortCount> targets_;
  std::array<std::vector<std::uint8_t>, kPrinterPortCount> pending_;
  CriticalErrorHandler& critical_;
};

}  // namespace veska
