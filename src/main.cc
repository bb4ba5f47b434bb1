// Program entry: runs the trainer on the real terminal in its working directory.
// Its only arguments are --help and --version, answered before anything else, so that
// they work in a pipe. Its ends: 0 after the main menu or the stop screen's Esc (also
// when the terminal closes or SIGTERM/SIGHUP arrive), 255 after the stopping error
// report, 1 when it cannot start (no terminal, no owner string, no directory), 2 for an
// argument it does not know. When the stop screen ended it over a data file that could
// only be opened for reading, standard error names the likely cause once the terminal is
// back.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "learning/class_sender.h"
#include "learning/class_sync.h"
#include "learning/class_sync_server.h"
#include "learning/review_history.h"
#include "learning/trial_history.h"
#include "patterns/program.h"
#include "patterns/storage_record_file.h"
#include "platform/audio_input.h"
#include "platform/audio_recording.h"
#include "platform/file_system.h"
#include "platform/microphone.h"
#include "platform/posix_terminal.h"
#include "platform/postgres.h"
#include "platform/printer.h"
#include "platform/random.h"
#include "platform/real_clock.h"
#include "platform/settings.h"
#include "platform/speech.h"
#include "platform/speech_recognizer.h"
#include "procedures/startup.h"
#include "screen/critical_error_box.h"
#include "screen/screen.h"
#include "storage/errors.h"
#include "veska_version.h"

namespace veska {
namespace {

constexpr const char* kHelp =
    "Usage: veska [--help | --version]\n"
    "VESKA, the affective trainer: a phrase dictionary in English and Russian with an\n"
    "affect for each phrase, training in both directions, a dialog mode, the review on an\n"
    "FSRS schedule and printed listings, on an 80x25 screen of a UTF-8 terminal.\n"
    "\n"
    "Working directory: $VESKA_HOME, else ${XDG_DATA_HOME:-$HOME/.local/share}/veska;\n"
    "veska-data init creates it with the starter dictionary.\n"
    "\n"
    "Settings: the environment variable, else the line of veska.conf there (default).\n"
    "A learner sets its own speech, goal, new cards and repeat_failed with F9 in the\n"
    "review: they count over veska.conf, not over the environment.\n"
    "  VESKA_OWNER              owner=              the owner string of the data files\n"
    "  VESKA_SPEECH             speech=             on, off or auto (auto)\n"
    "  VESKA_SPEECH_VOICE       speech_voice=       espeak-ng voice (en-gb)\n"
    "  VESKA_SPEECH_RATE        speech_rate=        words a minute, 80-450 (175)\n"
    "  VESKA_REVIEWS_PER_DAY    reviews_per_day=    the review's goal a day, 0-99999 (80)\n"
    "  VESKA_NEW_CARDS_PER_DAY  new_cards_per_day=  new cards a day, 0-9999 or auto (20)\n"
    "  VESKA_REPEAT_FAILED      repeat_failed=      on: a failed card again (off)\n"
    "  VESKA_REVIEW_GAIN_FLOOR  review_gain_floor=  least gain worth a review (0.25)\n"
    "  VESKA_DESIRED_RETENTION  desired_retention=  recall aimed at, 0.5-0.99 (0.9)\n"
    "  VESKA_PRINTER_COMMAND    printer=            the standard printer (lp -o raw)\n"
    "  VESKA_LPT1-VESKA_LPT3    lpt1=-lpt3=         LPT1-LPT3 (the standard printer)\n"
    "  VESKA_HEAR_MODEL         the speech recognition model F7 hears with\n"
    "                           (/usr/share/pocketsphinx/model/en-us)\n"
    "  VESKA_HEAR_INPUT         a WAV file heard instead of the microphone (tests)\n"
    "  VESKA_HEAR_DEVICE        the PulseAudio source heard (the server's default)\n"
    "  VESKA_HEAR_SILENCE_MS    the quiet that ends a spoken answer, 200-3000 (500)\n"
    "  VESKA_NOW                the clock's start, e.g. 2027-01-03T09:00 (the real time)\n"
    "  VESKA_BLINK=sgr          leave blinking to the terminal\n"
    "\n"
    "Files in the working directory:\n"
    "  veska.conf                          the settings (mode 0600)\n"
    "  DAT/PHRASE.DAT, DAT/PHRASE.K01-K03  the phrase dictionary and its keys\n"
    "  DAT/AFFEKT.DAT, DAT/AFFEKT.K01      the affect catalogue and its key\n"
    "  DAT/*.UPD, DAT/*.BLD                change markers; duplicates of a key rebuild\n"
    "  veska-review.db                     the learners' review history (SQLite)\n"
    "  veska-review-trial.db               its trial copy while VESKA_NOW is set\n"
    "  MORVENT.DMP                         the stopping error reports\n"
    "  numb.txt, alph.txt, emot.txt        listings written from the print menu\n"
    "\n"
    "Exit status: 0 normal end, 1 cannot start, 2 unknown argument, 255 after a\n"
    "stopping error report. See veska(1) and veska-data(1).\n";

// --help and --version; the status to end with, or nullopt to run the trainer.
std::optional<int> AnswerArguments(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string arg = argv[1];
  if (argc == 2 && (arg == "--help" || arg == "-h")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc == 2 && arg == "--version") {
    std::printf("veska %s\n", VESKA_VERSION);
    return 0;
  }
  const bool known = arg == "--help" || arg == "-h" || arg == "--version";
  std::fprintf(stderr, "veska: unknown argument '%s'; veska --help lists what it takes.\n",
               known ? argv[2] : argv[1]);
  return 2;
}

// Enters the working directory; false after saying why it cannot.
bool EnterWorkingDirectory(const std::string& home) {
  if (home.empty()) {
    std::fprintf(stderr,
                 "VESKA: no working directory: HOME is not set. Set VESKA_HOME, or create "
                 "one with veska-data init --home DIR.\n");
    return false;
  }
  struct stat status;
  if (::stat(home.c_str(), &status) != 0 && errno == ENOENT) {
    std::fprintf(stderr,
                 "VESKA: the working directory %s does not exist.\nveska-data init creates it, "
                 "with the settings and the starter dictionary.\n",
                 home.c_str());
    return false;
  }
  if (::chdir(home.c_str()) != 0) {
    std::fprintf(stderr, "VESKA: the working directory %s cannot be entered: %s.\n", home.c_str(),
                 std::strerror(errno));
    return false;
  }
  return true;
}

// Why a data file could only be opened for reading, for standard error after the stop
// screen ended the program; empty when none was. Another program holding the file (most
// likely a second trainer on the same files) still refuses it for writing now; otherwise
// the file itself cannot be written.
std::string ReadOnlyFileNote(storage::Engine& engine, const std::string& home) {
  for (storage::DataFileOps* file : {&engine.PHRASE, &engine.AFFEKT}) {
    // A key file that could not be opened is named itself, not its data file.
    if (!file->is_open() && !file->failed_file().empty()) {
      return "VESKA: " + file->failed_file() +
             " could not be opened; veska-data check says why, and veska-data rebuild makes "
             "damaged key files anew.";
    }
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

// The class link of the working directory's learner seats (learning/class_sync.h); none
// when no class server is set up or the program was built without the PostgreSQL client.
// The link reads the dictionary from `shelf`, where the review puts it.
std::unique_ptr<learning::ClassSync> OpenClassLink(const std::string& working_directory,
                                                   const settings::EffectiveSettings& settings,
                                                   std::shared_ptr<learning::PhraseShelf> shelf) {
  if (!postgres::Available()) return nullptr;
  std::string problem;
  const std::optional<learning::ClassServer> server = learning::FindClassServer(
      working_directory, settings::ProcessEnvironment(), std::nullopt, &problem);
  if (!server) return nullptr;
  learning::FsrsParameters parameters;
  parameters.desired_retention = settings.review.desired_retention;
  return learning::OpenClassSync(
      working_directory, *server, [shelf] { return shelf->Copy(); }, parameters);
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
  // A value refused here is named by the review, which shows the settings in force.
  settings::EffectiveSettings start_settings =
      settings::ReadStartSettings(working_directory, settings::ProcessEnvironment());
  // Set up in the background; destroyed before the terminal, so speech ends first.
  std::unique_ptr<Speech> speech = OpenSpeech(start_settings.speech);
  SpeechSettings speech_opened = start_settings.speech;
  Program program(screen, clock, random, HostFileSystem(), files.PHRASE, files.AFFEKT, &printer);
  program.speech = speech.get();
  program.start_settings = std::move(start_settings);
  // A learner's own speech settings: the speech is opened anew, the old one ended first
  // (there is one at a time).
  program.retune_speech = [&](const SpeechSettings& wanted) {
    if (wanted == speech_opened) return;
    program.speech = nullptr;
    speech.reset();
    speech = OpenSpeech(wanted);
    speech_opened = wanted;
    program.speech = speech.get();
  };
  // Hearing: the recogniser on the model of VESKA_HEAR_MODEL; the spoken answers from the
  // microphone, or from the recording VESKA_HEAR_INPUT names (for end-to-end tests).
  program.open_recognizer = [](std::string* problem) {
    return OpenSpeechRecognizer(RecognizerModelFolder(settings::ProcessEnvironment()), problem);
  };
  program.open_audio_input = [](std::string* problem) -> std::unique_ptr<AudioInput> {
    const char* recording = settings::ProcessEnvironment()("VESKA_HEAR_INPUT");
    if (recording != nullptr && *recording != '\0') return OpenRecording(recording);
    return OpenMicrophone(settings::ProcessEnvironment(), problem);
  };
  // The review history beside DAT/ in the working directory, opened by the review. With
  // the clock set ($VESKA_NOW) the grades go to the trial copy instead.
  program.review_trial = start_time.has_value();
  // A damaged trial made again is said by the review.
  program.open_review_history = [&program](const learning::FsrsParameters& parameters) {
    const bool trial = program.review_trial;
    if (trial &&
        learning::PrepareTrialHistory(learning::HistoryPath(""), learning::HistoryPath("", true))
                .start == learning::TrialStart::kRemade) {
      program.review_trial_remade = true;
    }
    return std::make_unique<learning::ReviewHistory>(learning::HistoryPath("", trial), parameters);
  };

  // The class link: from the start the linked seats' rows go to the server in the
  // background. Not with the clock set, whose grades are only a trial. Destroyed before
  // `program`, waiting a moment at most for an exchange under way.
  std::unique_ptr<learning::ClassSender> class_sender;
  if (!program.review_trial) {
    auto shelf = std::make_shared<learning::PhraseShelf>();
    if (std::unique_ptr<learning::ClassSync> sync =
            OpenClassLink(working_directory, start_settings, shelf)) {
      class_sender =
          std::make_unique<learning::ClassSender>(std::move(sync), std::chrono::seconds(3), shelf);
      program.class_sender = class_sender.get();
      class_sender->SendAllSoon();
    }
  }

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

int main(int argc, char** argv) {
  using namespace veska;
  if (const std::optional<int> answered = AnswerArguments(argc, argv)) return *answered;
  settings::EnvLookup env = settings::ProcessEnvironment();
  std::string home = settings::WorkingDirectory(env);
  if (!EnterWorkingDirectory(home)) return 1;
  std::string problem;
  std::optional<std::string> owner = settings::ReadOwner(home, env, &problem);
  if (!owner) {
    std::fprintf(stderr,
                 "VESKA: no owner string for the data files (%s).\nSet VESKA_OWNER or put a "
                 "line owner=... into %s/veska.conf; veska-data init creates one.\n",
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
