// The command line of veska-data: the table of commands with their help texts, the
// arguments of each command, and the settings every command needs.
//
// A new command is one entry of Commands(): its name, its line in the general help, its
// own help text, and a function that checks its arguments and returns what the command
// runs (nullopt for a usage error, answered with what is wrong, when the function says it
// in `problem`, and the command's help). The run receives
// the Options with the working directory and the owner settled.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "class_commands.h"
#include "decks.h"
#include "platform/settings.h"
#include "progress.h"
#include "review_commands.h"
#include "variants_command.h"
#include "veska_data.h"
#include "veska_hear.h"
#include "veska_init.h"
#include "veska_say.h"
#include "veska_version.h"

namespace veska::tools {
namespace {

using Args = std::vector<std::string>;
using Run = std::function<int(const Options& options, std::ostream& out, std::ostream& err)>;

// One row of the command table. Main finds it by `name`, calls `parse` on the remaining arguments
// and runs the returned function only after the settings are settled, so a usage error is reported
// before any working directory is looked for.
struct Command {
  std::string_view name;
  std::string_view summary;  // its line under "Commands:", after the indentation
  // Main adds kExitCodes after it, so a help text need not repeat the list of exit codes.
  std::string_view help;
  // A plain function pointer, so only free functions and lambdas without captures fit. What a
  // command needs from its arguments travels in the captures of the Run it returns. When it
  // returns nullopt and leaves `problem` empty, the user sees the command's help alone.
  std::optional<Run> (*parse)(const Args& args, std::string* problem);
  // False for a command that settles the working directory itself (init makes it).
  bool needs_working_directory = true;
};

// The numbers are those of exit_code in veska_data.h; the two must be changed together.
constexpr std::string_view kExitCodes =
    "Exit status: 0 done, 1 problems found or input refused, 2 usage error,\n"
    "3 the data files are in use by another program or cannot be opened.\n";

// The options named here are parsed by ParseImport. The limits on columns, codes and wordings are
// not checked in this file, so a change to them in the import must be carried into this text by
// hand.
constexpr std::string_view kImportHelp =
    "Usage: veska-data import FILE [--phrases english,russian|russian,english]\n"
    "                              [--affect CODE] [--deck NAME] [--skip-bad]\n"
    "Adds the records of FILE (UTF-8, tab-separated, or comma-separated with \"quotes\";\n"
    ".csv names are CSV) to DAT/PHRASE.DAT or DAT/AFFEKT.DAT. The column count tells which:\n"
    "  2 columns: code, name                     (affects; code 2 characters, name <= 20)\n"
    "  4 columns: number, english, russian, affect    (phrases; wordings <= 70 characters)\n"
    "  6 columns: number, english1, english2, russian1, russian2, affect  (halves <= 35)\n"
    "A header line is optional. Numbers run from -9999 to 99999 (0 and negative numbers\n"
    "are those the trainer can store too); the affect code of a phrase is 2 characters or\n"
    "empty. A wording longer than 35 characters is stored in two halves, cut at a space\n"
    "where one fits, else after its 35th character. Characters that code page 866 lacks\n"
    "are written as the trainer takes them when typed: ‘ ’ as ', “ ” « » as \", dashes as -,\n"
    "… as ..., a no-break space as a space, Latin letters with accents as the plain\n"
    "letter (é as e); the summary counts each. Any other such character is a bad line.\n"
    "\n"
    "Decks exported as text by other flashcard programs: header lines at the top such as\n"
    "#separator:tab (comma, semicolon, pipe, space; fields may then be \"quoted\"),\n"
    "#html:true (tags removed, <br> and <div> read as a space, entities such as &nbsp;\n"
    "&amp; &#39; decoded, runs of spaces made one), #columns:..., and #tags column:N\n"
    "(also deck, notetype and guid columns, and columns named Tags) are read; those\n"
    "columns are dropped, other #key:value headers ignored. The two sides of such cards\n"
    "become phrases with --phrases, which names them in order (english,russian or\n"
    "russian,english): they are numbered on from the highest number of the dictionary\n"
    "(refused when that would pass 99999) and get the affect code --affect CODE, which\n"
    "the catalogue must hold (7 is taken as 07); without it, 01 when the catalogue holds\n"
    "it, else none. Sound and image references ([sound:...], <img ...>) are taken out of\n"
    "the cards and counted in the summary; a card with an empty side is a bad line.\n"
    "The phrases added are recorded in the review database as the deck --deck NAME\n"
    "(without it, FILE's name without its extension), and each tag of the tags column as\n"
    "a deck of the cards that carry it (veska-data decks lists them, and the review can\n"
    "ask only one deck). The dictionary files are not changed by decks.\n"
    "\n"
    "Every bad line is reported with its line number, and then nothing is imported; so is\n"
    "a number or code that the files already hold. With --skip-bad the other lines are\n"
    "imported, the bad ones reported and skipped, and the exit status is 1 when any was\n"
    "(a bad header line of a deck still refuses the file). The import is all or nothing,\n"
    "even when it is interrupted: the next run of veska-data finishes or drops an\n"
    "interrupted one, the decks of its cards with it. FILE is a plain file (not a\n"
    "directory, a device or a pipe) with lines of at most 64 KiB, ended by LF, CR LF\n"
    "or CR. A symbolic link among the DAT files an import replaces is refused.\n";

// ParseExport does not know --reviews and would refuse it. Main offers the command name and its
// arguments to IsReviewCommand before it searches the table, which is where that form can be taken
// over.
constexpr std::string_view kExportHelp =
    "Usage: veska-data export [--affects] [FILE|-]\n"
    "Writes the phrases (by number) or, with --affects, the affects as UTF-8 TSV with a\n"
    "header to FILE or to standard output, in the 4-column form: each wording is one line,\n"
    "as it was typed into the trainer or imported (a first half of 35 characters runs on\n"
    "into the second, a shorter one is followed by one space). Importing that file into an\n"
    "empty directory and exporting again gives the same file.\n"
    "With --reviews it writes the review log instead (veska-data export --reviews --help).\n";

constexpr std::string_view kDecksHelp =
    "Usage: veska-data decks\n"
    "Writes the decks of the review database (each import of cards, and each of their\n"
    "tags) as UTF-8 TSV with a header: the deck's name and its number of phrases. A\n"
    "deleted phrase leaves its decks; a deck without phrases is gone.\n";

constexpr std::string_view kFindHelp =
    "Usage: veska-data find TEXT\n"
    "Writes the phrases whose English or Russian wording contains TEXT as UTF-8 TSV with a\n"
    "header (number, english, russian, affect) to standard output, by number. Capitals and\n"
    "small letters (Latin and Cyrillic) count alike, so do ё and е, and each wording is\n"
    "read as one line, as export writes it. Quote a TEXT with spaces. Exit status 1 when\n"
    "no phrase contains it.\n";

constexpr std::string_view kCheckHelp =
    "Usage: veska-data check\n"
    "Checks DAT/PHRASE.DAT and DAT/AFFEKT.DAT with their key files: headers, descriptors,\n"
    "counts and free chain, every key tree (links, order, inner keys, counts, depth) and\n"
    "that each key holds exactly the live records with a non-blank value. Prints what is\n"
    "wrong; exit status 1 when anything is.\n";

constexpr std::string_view kRebuildHelp =
    "Usage: veska-data rebuild\n"
    "Rebuilds every key file of both data files from the records. When a unique key holds\n"
    "duplicates, their record numbers are listed in DAT/PHRASE.BLD or DAT/AFFEKT.BLD and\n"
    "the exit status is 1.\n";

// Reads the arguments in one pass, in any order, and checks afterwards which options go together.
// An option given twice, or a second file, matches no branch and ends as an unexpected argument:
// `import a.tsv b.tsv` is refused with 'b.tsv'.
std::optional<Run> ParseImport(const Args& args, std::string* problem) {
  // Sets the reason and yields nullopt in one expression, so that each check below can be a single
  // return.
  const auto refuse = [problem](std::string reason) {
    *problem = std::move(reason);
    return std::nullopt;
  };
  constexpr std::string_view kOrders = "--phrases takes english,russian or russian,english";
  std::string file;
  // Stays empty without --phrases, and Import then gets no card settings. An engaged value makes
  // it a card import.
  std::optional<CardImport> cards;
  // Held apart from `cards`, because --affect and --deck may come before the --phrases that
  // creates it.
  std::optional<std::string> affect;
  std::optional<std::string> deck;
  bool skip_bad = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The branches for a missing value come before those that read args[++i], which keeps that
    // index inside the list.
    const bool has_value = i + 1 < args.size();
    if (arg == "--skip-bad" && !skip_bad) {
      skip_bad = true;
      continue;
    }
    // Tested before the branch that takes the value, so a trailing --phrases is answered with the
    // two orders it accepts and not as an unexpected argument.
    if (arg == "--phrases" && !has_value) return refuse(std::string(kOrders));
    if (arg == "--phrases" && !cards) {
      const std::string& order = args[++i];
      if (order != "english,russian" && order != "russian,english") {
        return refuse(std::string(kOrders) + ", not '" + order + "'");
      }
      // A new CardImport starts as English, Russian, so only the other order has to be set.
      cards.emplace();
      if (order == "russian,english") cards->order = CardOrder::kRussianEnglish;
    } else if (arg == "--affect" && !has_value) {
      return refuse("--affect takes an affect code");
    } else if (arg == "--affect" && !affect) {
      affect = args[++i];
    } else if (arg == "--deck" && !has_value) {
      return refuse("--deck takes a deck name");
    } else if (arg == "--deck" && !deck) {
      deck = args[++i];
      // An empty name in CardImport means "use the file's name", so an explicit empty name is
      // refused here and not silently taken as that default.
      if (deck->empty()) return refuse("a deck name is not empty");
      // An empty answer means the name is usable; otherwise the answer is worded to follow "the
      // deck name (--deck)" in the message.
      if (const std::string why = NameProblem(*deck); !why.empty()) {
        return refuse("the deck name (--deck) " + why +
                      "; a deck name is UTF-8 text without control characters");
      }
    } else if (file.empty() && !arg.empty() && (arg[0] != '-' || arg == "-")) {
      // Anything else that starts with '-' goes to the refusal below, so a mistyped option is not
      // taken for a file name. A lone "-" does pass as a name.
      file = arg;
    } else {
      return refuse("unexpected argument '" + arg + "'");
    }
  }
  if (file.empty()) return refuse("name the FILE to import");
  // The code has no place to go without a CardImport, so it is refused and not silently dropped.
  // This can be judged only after the loop, when a later --phrases has been seen.
  if (affect && !cards) {
    return refuse("--affect goes with --phrases (it is the affect of a deck's cards)");
  }
  // Affect codes are two digits; one digit is taken with its leading zero.
  if (affect && affect->size() == 1 && (*affect)[0] >= '0' && (*affect)[0] <= '9') {
    *affect = "0" + *affect;
  }
  if (deck && !cards) return refuse("--deck goes with --phrases (it names the deck of its cards)");
  // Both dereferences of `cards` rely on the two checks above: with --affect or --deck given,
  // --phrases was given too. A field left empty keeps its default meaning from CardImport.
  if (affect) cards->affect = *affect;
  if (deck) cards->deck = *deck;
  // Captures by value, since these locals are gone by the time Main calls the function.
  return [file, cards, skip_bad](const Options& options, std::ostream& out, std::ostream& err) {
    return Import(options, file, out, err, cards, skip_bad);
  };
}

// Accepts --affects and one file in either order. Its `problem` parameter is unnamed, so a bad
// argument is answered with the help alone: `export a.tsv b.tsv` stops at the second name.
std::optional<Run> ParseExport(const Args& args, std::string*) {
  bool affects = false;
  std::string file;
  for (const std::string& arg : args) {
    if (arg == "--affects") {
      affects = true;
    } else if ((arg.empty() || arg[0] != '-' || arg == "-") && file.empty()) {
      // An empty argument is accepted and leaves `file` empty, which Export treats like "-": the
      // table goes to standard output.
      file = arg;
    } else {
      return std::nullopt;
    }
  }
  return [affects, file](const Options& options, std::ostream& out, std::ostream& err) {
    return Export(options, affects, file, out, err);
  };
}

// Takes exactly one argument. `find red car` arrives as two, so it is refused at 'car' with the
// hint to quote the text.
std::optional<Run> ParseFind(const Args& args, std::string* problem) {
  // Refused here, so Find does not get an empty text from the command line.
  if (args.empty() || args[0].empty()) {
    *problem = "name the TEXT to find";
    return std::nullopt;
  }
  if (args.size() > 1) {
    *problem = "unexpected argument '" + args[1] + "' (quote a TEXT with spaces)";
    return std::nullopt;
  }
  const std::string text = args[0];
  return [text](const Options& options, std::ostream& out, std::ostream& err) {
    return Find(options, text, out, err);
  };
}

// The request is filled and checked by ParseSayArgs, then copied into the returned function, which
// outlives this call.
std::optional<Run> ParseSay(const Args& args, std::string*) {
  SayRequest request;
  if (!ParseSayArgs(args, &request)) return std::nullopt;
  return [request](const Options& options, std::ostream& out, std::ostream& err) {
    return Say(options, request, out, err);
  };
}

// Calls Hear without its last argument, so the recogniser is null there and Hear opens the host's
// own.
std::optional<Run> ParseHear(const Args& args, std::string*) {
  HearRequest request;
  if (!ParseHearArgs(args, &request)) return std::nullopt;
  return [request](const Options& options, std::ostream& out, std::ostream& err) {
    return Hear(options, request, out, err);
  };
}

// The Options passed at run time are ignored: RunInit works out the directory itself, and the
// table marks init as needing none beforehand.
std::optional<Run> ParseInit(const Args& args, std::string* problem) {
  InitRequest request;
  if (!ParseInitArgs(args, &request, problem)) return std::nullopt;
  return [request](const Options&, std::ostream& out, std::ostream& err) {
    return RunInit(request, out, err);
  };
}

std::optional<Run> ParseVariantsCommand(const Args& args, std::string* problem) {
  const std::optional<VariantsRequest> request = ParseVariants(args, problem);
  if (!request) return std::nullopt;
  // Copies the request out of the optional, which is known to hold one after the check above.
  return [request = *request](const Options& options, std::ostream& out, std::ostream& err) {
    return Variants(options, request, out, err);
  };
}

// The class commands check their own arguments and settle their own settings.
std::optional<Run> ParseClass(const Args& args, std::string*) {
  // Hands the arguments on unparsed. A wrong argument therefore shows up when the command runs,
  // with the message and exit status of RunClassCommand and not the usage path of Main.
  return [args](const Options&, std::ostream& out, std::ostream& err) {
    return RunClassCommand(args, out, err);
  };
}

// A command that takes no arguments.
template <int (*command)(const Options&, std::ostream&, std::ostream&)>
std::optional<Run> NoArguments(const Args& args, std::string*) {
  if (!args.empty()) return std::nullopt;
  // The command is a template argument, not a captured value, so each instance is an ordinary
  // function that fits the pointer in Command::parse.
  return Run(command);
}

// The array is a function-local static, so the returned span stays valid until the program ends.
// Its order is the order of the general help, and names must differ because Main takes the first
// match.
std::span<const Command> Commands() {
  static const Command commands[] = {
      {"init", "init [--home DIR]        make a working directory ready, with the starter data",
       kInitHelp, ParseInit, false},
      {"import", "import FILE [OPTIONS]    add phrases, affects or a deck's cards from UTF-8 text",
       kImportHelp, ParseImport},
      {"export", "export [--affects] [FILE|-]  write the phrases (or affects) as UTF-8 TSV",
       kExportHelp, ParseExport},
      {"find", "find TEXT                write the phrases that contain TEXT as UTF-8 TSV",
       kFindHelp, ParseFind},
      {"decks", "decks                    list the decks of imported cards with their counts",
       kDecksHelp, NoArguments<ListDecks>},
      {"check", "check                    check the data and key files for damage", kCheckHelp,
       NoArguments<Check>},
      {"rebuild", "rebuild                  rebuild every key file from the data files",
       kRebuildHelp, NoArguments<Rebuild>},
      {"say", "say --phrase N [--wav FILE]  speak a phrase's English wording (or write a WAV)",
       kSayHelp, ParseSay},
      {"hear", "hear --phrase N FILE.wav  say whether a recording is a phrase's English wording",
       kHearHelp, ParseHear},
      {"variants",
       "variants --learner N [--remove PHRASE DIRECTION VARIANT]  list (or remove) "
       "the answers a learner accepted as right",
       kVariantsHelp, ParseVariantsCommand},
      {"class", kClassSummary, kClassHelp, ParseClass, false},
  };
  return commands;
}

// Built anew on each call, because it ends with the working directory the environment gives at
// that moment.
std::string MainHelp() {
  std::string help =
      "Usage: veska-data COMMAND [ARGUMENTS]\n"
      "Works on the VESKA data files in DAT/ of the working directory ($VESKA_HOME, else\n"
      "${XDG_DATA_HOME:-$HOME/.local/share}/veska), with the owner string of the installation.\n"
      "\n"
      "Commands:\n";
  // Only the two leading spaces and the line end are added here; the gap between a command's form
  // and its description is part of the summary.
  for (const Command& command : Commands()) help += "  " + std::string(command.summary) + "\n";
  // Appended as it stands, so this text must bring its own indentation and line ends.
  help += kReviewCommandSummaries;
  help +=
      "\nveska-data COMMAND --help describes a command; veska-data --version prints the "
      "version.\n";
  return help + WorkingDirectoryNote();
}

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// The working directory and owner from the environment; nullopt after reporting.
std::optional<Options> SettledOptions(std::ostream& err) {
  Options options(HostFileSystem());
  // The owner string is demanded for all commands that reach this function, including those that
  // only read.
  if (!SettleOptions(options, true, err)) return std::nullopt;
  // Bars are drawn only when standard error is a terminal, so a redirected log stays free of them.
  options.progress = StderrIsTerminal();
  return options;
}

// Where the working directory comes from.
std::string WorkingDirectorySource(const settings::EnvLookup& env) {
  // A variable that is set but empty counts as not set.
  const auto set = [&](const char* name) {
    const char* value = env(name);
    return value != nullptr && *value != '\0';
  };
  // The order of these tests has to match the one settings::WorkingDirectory uses to choose the
  // directory; otherwise the messages would name the wrong source.
  if (set("VESKA_HOME")) return "$VESKA_HOME";
  if (set("XDG_DATA_HOME")) return "$XDG_DATA_HOME/veska";
  return "$HOME/.local/share/veska";
}

// Compares the directories themselves and not their spelling, so a relative path or a symbolic
// link to the current directory counts as the same. If either cannot be examined the answer is
// false, and the caller then names the directory, which does no harm.
bool IsCurrentDirectory(const std::string& path) {
  std::error_code error;
  return std::filesystem::equivalent(path, std::filesystem::current_path(error), error);
}

}  // namespace

// Does not ask whether the directory exists, so the help can be shown before init has made it.
std::string WorkingDirectoryNote() {
  const settings::EnvLookup env = settings::ProcessEnvironment();
  const std::string directory = settings::WorkingDirectory(env);
  if (directory.empty()) return "\nWorking directory: none (set VESKA_HOME).\n";
  return "\nWorking directory: " + directory + " (from " + WorkingDirectorySource(env) + ").\n";
}

// The directory comes first because the owner string is looked up with it. `options` may be partly
// filled when this returns false, so the caller should drop it then.
bool SettleOptions(Options& options, bool needs_owner, std::ostream& err) {
  const settings::EnvLookup env = settings::ProcessEnvironment();
  options.working_directory = settings::WorkingDirectory(env);
  // The empty path is tested first, so Exists is asked only about a real name; the message tells
  // the two cases apart.
  if (options.working_directory.empty() || !options.files.Exists(options.working_directory)) {
    err << "veska-data: no working directory "
        << (options.working_directory.empty() ? "(set VESKA_HOME)" : options.working_directory)
        << "\n";
    return false;
  }
  // The files worked on are not those of the directory the command was typed in: say where
  // they are, on standard error, so that the output stays the table alone.
  if (!IsCurrentDirectory(options.working_directory)) {
    err << "veska-data: working directory " << options.working_directory << " (from "
        << WorkingDirectorySource(env) << ")\n";
  }
  // Leaves only after the directory has been settled and named, so a caller that needs no owner
  // still gets both.
  if (!needs_owner) return true;
  std::string problem;
  const std::optional<std::string> owner =
      settings::ReadOwner(options.working_directory, env, &problem);
  if (!owner) {
    err << "veska-data: no owner string for the data files (" << problem
        << "); set VESKA_OWNER or put owner=... into " << options.working_directory
        << "/veska.conf\n";
    return false;
  }
  options.owner = *owner;
  return true;
}

// Answers the general help and the version first, then offers the call to the review commands,
// then searches the table. For a table command the order is help, arguments, settings, run; each
// step ends the call with its own exit status when it fails.
int Main(int argc, char** argv, std::ostream& out, std::ostream& err) {
  // Skips the program name. This needs argc to be at least 1.
  Args args(argv + 1, argv + argc);
  if (args.empty()) {
    // The same text as for --help, but on standard error and with the usage status, because no
    // command was given.
    err << MainHelp() << kExitCodes;
    return exit_code::kUsage;
  }
  if (IsHelp(args[0])) {
    out << MainHelp() << kExitCodes;
    return exit_code::kOk;
  }
  if (args[0] == "--version") {
    out << "veska-data " << VESKA_VERSION << "\n";
    return exit_code::kOk;
  }
  // Copied before the erase, which shifts the remaining arguments down over args[0].
  const std::string name = args[0];
  args.erase(args.begin());
  // The review commands read the review database and settle their own settings.
  if (IsReviewCommand(name, args)) return RunReviewCommand(name, args, out, err);
  const auto commands = Commands();
  const auto command = std::find_if(commands.begin(), commands.end(),
                                    [&](const Command& c) { return c.name == name; });
  if (command == commands.end()) {
    err << "veska-data: unknown command '" << name << "'\n" << MainHelp() << kExitCodes;
    return exit_code::kUsage;
  }
  // Help wins over parsing wherever it stands: `import --deck --help` prints the help and does not
  // take "--help" as a deck name. It also applies to class, whose own parser therefore does not
  // see these two words.
  if (std::any_of(args.begin(), args.end(), IsHelp)) {
    out << command->help << WorkingDirectoryNote() << kExitCodes;
    return exit_code::kOk;
  }
  std::string problem;
  const std::optional<Run> run = command->parse(args, &problem);
  if (!run) {
    // Some parsers give no reason; the help then stands alone without an empty message line.
    if (!problem.empty()) err << "veska-data " << name << ": " << problem << "\n";
    err << command->help << kExitCodes;
    return exit_code::kUsage;
  }
  // init and class get Options with an empty directory and owner, since they settle their own. The
  // others get a settled value, or nullopt after the reason has been printed.
  const std::optional<Options> options =
      command->needs_working_directory ? SettledOptions(err) : Options(HostFileSystem());
  // A missing directory or owner string shares status 3 with files that cannot be opened.
  if (!options) return exit_code::kBusy;
  // A standard exception from the command ends as one line on standard error and status 3, and
  // does not leave Main.
  try {
    return (*run)(*options, out, err);
  } catch (const std::exception& error) {
    err << "veska-data: " << error.what() << "\n";
    return exit_code::kBusy;
  }
}

}  // namespace veska::tools
