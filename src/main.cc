// Program entry: runs the trainer on the real terminal in its working directory.
// The program takes no arguments. Its ends: 0 after the main menu or the stop screen's
// Esc (also when the terminal closes or SIGTERM/SIGHUP arrive), 255 after the stopping
// error report, 1 when it cannot start (no terminal, no owner string, no directory).
// When the stop screen ended it over a data file that could only be opened for reading,
// standard error names the likely cause once the terminal is back.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "learning/review_history.h"
#include "patterns/program.h"
#include "patterns/storage_record_file.h"
#include "platform/file_system.h"
#include "platform/posix_terminal.h"
#include "platform/printer.h"
#include "platform/random.h"
#include "platform/real_clock.h"
#include "platform/settings.h"
#include "platform/speech.h"
#include "procedures/startup.h"
#include "screen/critical_error_box.h"
#include "screen/screen.h"
#include "storage/errors.h"

namespace veska {
namespace {

// Why a data file could only be opened for reading, for standard error after the stop
// screen ended the program; empty when none was. Another program holding the file (most
// likely a second trainer on the same files) still refuses it for writing now; otherwise
// the file itself cannot be written.
std::string ReadOnlyFileNote(storage::Engine& engine, const std::string& home) {
  for (storage::DataFileOps* file : {&engine.PHRASE, &engine.AFFEKT}) {
    if (!file->is_open() || !file->read_only()) continue;
    const std::string path = file->HostPathOf(file->decl().dos_name);
    std::unique_ptr<File> probe;
    const IoStatus status = HostFileSystem().Open(path, OpenMode::kReadWriteDenyWrite, &probe);
    if (status.ok()) continue;  // free again: the holder has ended meanwhile
    const std::string where = path + " in " + home;
    if (status.sharing_violation) {
      return "VESKA: " + where +
             " is in use by another program: are the files open in another VESKA? End that "
             "one, then start again.";
    }
    return "VESKA: " + where + " cannot be written: is it read-only?";
  }
  return "";
}

// Appends the report and the files still open to the dump file of the working directory.
void AppendDump(const std::string& report, const std::vector<std::string>& open_files) {
  std::ofstream dump("MORVENT.DMP", std::ios::binary | std::ios::app);
  if (!dump) return;
  dump << report << "OPEN FILES:\r\n";
  for (const std::string& name : open_files) dump << "  " << name << "\r\n";
  dump << "\r\n";
}

// `exit_note`: what to say on standard error once the terminal is restored.
int Run(const std::string& owner, std::optional<LocalDateTime> start_time, const std::string& home,
        std::string* exit_note) {
  RealClock clock(start_time);
  PosixTerminal terminal(clock);
  Screen screen(terminal, clock);
  CriticalErrorBox critical_box(screen);
  ProgramFiles files(HostFileSystem(), clock, &critical_box, owner);
  Mt19937Random random(static_cast<std::uint32_t>(std::time(nullptr)) ^
                       static_cast<std::uint32_t>(::getpid()));
  char cwd[4096];
  std::string working_directory = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
  Printer printer(ReadPrinterSettings(working_directory, settings::ProcessEnvironment()),
                  critical_box);
  // Set up in the background; destroyed before the terminal, so speech ends first.
  std::unique_ptr<Speech> speech =
      OpenSpeech(ReadSpeechSettings(working_directory, settings::ProcessEnvironment()));
  Program program(screen, clock, random, HostFileSystem(), files.PHRASE, files.AFFEKT, &printer);
  program.speech = speech.get();
  std::string settings_problem;  // a bad review setting keeps its default
  program.review_settings = settings::ReadReviewSettings(
      working_directory, settings::ProcessEnvironment(), &settings_problem);
  // The review history beside DAT/ in the working directory, opened by the review.
  program.open_review_history = [](const learning::FsrsParameters& parameters) {
    return std::make_unique<learning::ReviewHistory>(learning::HistoryPath(""), parameters);
  };

  auto halt = [&](const storage::FatalError& error) {
    std::string report = storage::ComposeErrorReport(error, clock.LocalNow());
    AppendDump(report, files.engine.OpenFileNames());
    try {
      ShowProgramHalt(screen, report);
    } catch (...) {
      // The terminal went away while the report was shown; the dump has it.
    }
    files.engine.CloseAll();
    terminal.Restore();
    return 255;
  };

  int status = 0;
  try {
    TALMO(program);
  } catch (const ProgramExit& exit) {
    status = exit.status;
    *exit_note = ReadOnlyFileNote(files.engine, home);
  } catch (const TerminalClosed&) {
    status = 0;
  } catch (const PrinterAbort&) {
    return halt(storage::FatalError(storage::err::kCriticalErrorAbort, "ERROR IN READ I/O"));
  } catch (const storage::FatalError& error) {
    return halt(error);
  }
  files.engine.CloseAll();
  return status;
}

}  // namespace
}  // namespace veska

int main() {
  using namespace veska;
  settings::EnvLookup env = settings::ProcessEnvironment();
  std::string home = settings::WorkingDirectory(env);
  if (home.empty() || ::chdir(home.c_str()) != 0) {
    std::fprintf(stderr,
                 "VESKA: the working directory %s cannot be entered. Set VESKA_HOME or run "
                 "./run.sh, which prepares it.\n",
                 home.empty() ? "(none: HOME is not set)" : home.c_str());
    return 1;
  }
  std::string problem;
  std::optional<std::string> owner = settings::ReadOwner(home, env, &problem);
  if (!owner) {
    std::fprintf(stderr,
                 "VESKA: no owner string for the data files (%s).\nSet VESKA_OWNER or put a "
                 "line owner=... into %s/veska.conf; ./run.sh creates one on its first run.\n",
                 problem.c_str(), home.c_str());
    return 1;
  }
  problem.clear();
  std::optional<LocalDateTime> start_time = settings::StartTime(env, &problem);
  if (!start_time && !problem.empty()) {
    std::fprintf(stderr, "VESKA: %s.\n", problem.c_str());
    return 1;
  }
  if (!::isatty(0) || !::isatty(1)) {
    std::fprintf(stderr, "VESKA: needs a terminal on standard input and output.\n");
    return 1;
  }
  try {
    std::string exit_note;
    const int status = Run(*owner, start_time, home, &exit_note);
    if (!exit_note.empty()) std::fprintf(stderr, "%s\n", exit_note.c_str());
    return status;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "VESKA: %s\n", error.what());
    return 1;
  }
}
