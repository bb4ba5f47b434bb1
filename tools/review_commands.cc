/*
 * Carries out the veska-data commands that work on the review database: exporting the log, listing
 * cards, printing figures, holding a sitting and refitting a learner's weights. RunReviewCommand
 * parses the arguments, settles the directory and the time, then calls one command function and
 * turns an exception into an exit code. Commands that need phrases first copy them from the data
 * files into a Dictionary, holding a shared lock only for that step. Export, schedule and stats
 * open the history read-only or in memory; the sitting and the refit open it for writing, on a
 * trial copy while $VESKA_NOW is set.
 */
#include "review_commands.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>

#include "learning/refit.h"
#include "learning/review_history.h"
#include "learning/review_scope.h"
#include "learning/review_stats.h"
#include "learning/trial_history.h"
#include "platform/cp866.h"
#include "platform/critical_error.h"
#include "platform/file_system.h"
#include "platform/real_clock.h"
#include "platform/settings.h"
#include "review_protocol.h"
#include "staged_replace.h"
#include "storage/errors.h"
#include "storage/fileops.h"
#include "storage/records.h"
#include "storage/wording.h"

namespace veska::tools {
// The helpers live in a namespace of their own: the fuzzers compile the tool's sources
// into one translation unit, where they would meet the other modules' helpers.
namespace reviews {
namespace {

using learning::ReviewHistory;
using storage::DataFileOps;

bool ClockIsSet() {
  // Looks only at whether the variable is present and not empty. Whether it holds a valid time is
  // settled in ReadSettings, which RunReviewCommand calls before any command.
  const char* now = std::getenv("VESKA_NOW");
  return now != nullptr && *now != '\0';
}

// The review database read-only; without one, an empty history in memory, so that every
// command reports "no reviews" without a file being created.
// While the clock is set ($VESKA_NOW) the trial copy, when there is one.
std::string HistoryToRead(const Options& options) {
  const std::string trial = learning::HistoryPath(options.working_directory, true);
  // The commands that only read do not make a trial copy, so with the clock set and no copy yet
  // they fall back to the real database.
  if (ClockIsSet() && options.files.Exists(trial)) return trial;
  return learning::HistoryPath(options.working_directory);
}

// Makes the trial copy (the clock is set) when there is none or it is damaged, and says
// on `err` when a damaged one was made again.
void PrepareTrial(const std::string& real, const std::string& trial, const char* command,
                  std::ostream& err) {
  const std::string note = learning::TrialNote(learning::PrepareTrialHistory(real, trial));
  if (!note.empty()) err << "veska-data " << command << ": " << note << "\n";
}

std::unique_ptr<ReviewHistory> OpenHistory(const Options& options) {
  const std::string path = HistoryToRead(options);
  // The test comes before the open because only an existing file is opened read-only. The caller
  // owns the history either way.
  if (!options.files.Exists(path)) return std::make_unique<ReviewHistory>(":memory:");
  return std::make_unique<ReviewHistory>(path, learning::FsrsParameters{},
                                         learning::HistoryAccess::kReadOnly);
}

// Plain copies of what the data files hold, so that commands can go on using them after
// ReadDictionary has closed the engine and given up the lock.
struct Dictionary {
  std::vector<learning::LivePhrase> phrases;
  std::map<int, SittingPhrase> wordings;            // code page 866, by phrase number
  std::map<std::string, std::string> affect_names;  // UTF-8 code -> UTF-8 name
};

std::string Utf8Text(std::span<const std::uint8_t> field) {
  const std::string_view text = storage::TrimRight(storage::TextOf(field));
  // Data fields are padded with blanks, so leading ones are skipped here as trailing ones were
  // above: a field holding " 07 " gives "07", and one with nothing but blanks gives an empty
  // string. The trimming is done on the code page 866 bytes, before the conversion.
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? "" : Cp866ToUtf8(text.substr(first));
}

std::optional<int> PhraseNumber(std::span<const std::uint8_t> field) {
  const std::string text = Utf8Text(field);
  try {
    std::size_t used = 0;
    const int number = std::stoi(text, &used);
    // std::stoi stops at the first character it cannot use, so "12a" would pass as 12; comparing
    // `used` (2) with the length (3) refuses it. An empty field or a number too large for int
    // makes stoi throw, which also ends in nullopt.
    if (used == text.size()) return number;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Negative, so that it cannot be taken for an exit code: ReadDictionary tests `opened > 0` for a
// real failure and lets a missing catalogue through.
constexpr int kMissing = -1;

// Opens a data file shared for reading, rebuilding keys an interrupted update left
// untrusted as export does. 0 when open, kMissing when it does not exist, else the exit
// code after reporting.
int OpenForReading(DataFileOps& file, const std::string& path, std::ostream& err) {
  int code = file.OPEN();
  // The result of BUILD replaces that of OPEN, so a failed rebuild is reported below with its own
  // error. A file that opens read-only counts as open, since nothing here writes to it.
  if (code == storage::err::kKeyFileMustBeRebuilt) code = file.BUILD();
  if (code == storage::err::kOk || code == storage::err::kFileOpenedReadOnly) return 0;
  if (code == storage::err::kFileNotFound) return kMissing;
  err << path << " cannot be opened: error " << code << " " << storage::ErrorText(code) << "\n";
  return exit_code::kBusy;
}

// Calls `visit` with the buffer holding each live record in turn.
void ForEachRecord(DataFileOps& file, const std::function<void()>& visit) {
  // Records are numbered from 1, and the count from the header covers slots rather than live
  // records. A slot whose GET returns anything but kOk is passed over without a report. GET leaves
  // the record in the file's own buffer, which is why `visit` takes no argument and reads the
  // fields through the engine.
  const std::uint32_t slots = file.data_file()->header().record_count;
  for (std::uint32_t n = 1; n <= slots; ++n) {
    if (file.GET(n) == storage::err::kOk) visit();
  }
}

// The live phrases (a missing phrase file is refused) and the affect names (a missing
// catalogue gives none). 0, else the exit code after reporting.
int ReadDictionary(const Options& options, Dictionary& dictionary, std::ostream& err) {
  // Held until the function returns, so no part of the reading happens outside it. It is declared
  // before the engine because locals are destroyed in reverse order: the engine goes first, then
  // the lock.
  const std::unique_ptr<FileLock> lock = LockData(options, LockMode::kShared, err);
  if (!lock) return exit_code::kBusy;
  RealClock clock;
  AbortingCriticalErrorHandler prompt;
  storage::Engine engine(options.files, clock, &prompt, options.owner, options.working_directory);
  const std::string phrase_path = LivePath(options, engine.PHRASE.decl());
  if (const int opened = OpenForReading(engine.PHRASE, phrase_path, err); opened != 0) {
    // OpenForReading keeps silent about a missing file because only its caller knows whether that
    // matters. Here it does, and kMissing is turned into a proper exit code.
    if (opened == kMissing) err << phrase_path << " does not exist\n";
    return opened == kMissing ? exit_code::kBusy : opened;
  }
  ForEachRecord(engine.PHRASE, [&] {
    // A record whose number field is not a whole number is left out, as nothing could refer to it
    // by number.
    if (const std::optional<int> number = PhraseNumber(engine.PHR.NUMBER())) {
      auto& fields = engine.PHR;
      SittingPhrase phrase{storage::JoinWording(storage::TextOf(fields.PHR_RUSS1()),
                                                storage::TextOf(fields.PHR_RUSS2())),
                           storage::JoinWording(storage::TextOf(fields.PHR_ENGL1()),
                                                storage::TextOf(fields.PHR_ENGL2())),
                           std::string(storage::TrimRight(storage::TextOf(fields.R_PROKL())))};
      // This has to come before the move below, since it still reads the wordings from `phrase`.
      // The affect code is converted to UTF-8 here, to match the keys of `affect_names`, while the
      // wordings stay in code page 866.
      dictionary.phrases.push_back(
          {*number, Utf8Text(fields.R_PROKL()), phrase.english, phrase.russian});
      dictionary.wordings[*number] = std::move(phrase);
    }
  });
  const int opened = OpenForReading(engine.AFFEKT, LivePath(options, engine.AFFEKT.decl()), err);
  // kMissing is -1 and so passes both this test and the next, leaving `affect_names` empty.
  if (opened > 0) return opened;
  if (opened == 0) {
    ForEachRecord(engine.AFFEKT, [&] {
      dictionary.affect_names[Utf8Text(engine.AFF.NUMB_AFF())] = Utf8Text(engine.AFF.NAME_AFF());
    });
  }
  engine.CloseAll();
  return 0;
}

std::string AffectName(const Dictionary& dictionary, const std::string& code) {
  // Two different cases: a phrase without a code gets a text of its own, while a code the
  // catalogue does not hold gives an empty name.
  if (code.empty()) return "(no affect)";
  auto it = dictionary.affect_names.find(code);
  return it == dictionary.affect_names.end() ? "" : it->second;
}

// ---------------------------------------------------------------------------------------
// Scopes.

bool Given(const ScopeArguments& given) {
  // `new_first` is tested for being present, not for its value, so `--order picker`, which stores
  // false, counts as given too.
  return given.scope || given.direction || given.new_first;
}

// `base` with what the command line gives (checked when it was parsed).
learning::ReviewScope WithArguments(learning::ReviewScope scope, const ScopeArguments& given) {
  std::string problem;
  // `scope` is the function's own copy, and a part that was not given keeps the value of the base.
  // With a learner's kept scope as the base, `--direction ru-en` alone changes the direction and
  // leaves the phrases and the order as they were.
  if (given.scope) learning::ParseScope(*given.scope, &scope, &problem);
  if (given.direction) learning::ParseScopeDirection(*given.direction, &scope.direction);
  if (given.new_first) scope.new_first = *given.new_first;
  return scope;
}

// A scope given on the command line names an affect of the catalogue and a deck of the
// review database: 0, else the exit code after saying what is wrong.
int CheckScopeNames(const learning::ReviewScope& scope, const Dictionary& dictionary,
                    const ReviewHistory& history, std::ostream& err) {
  if (scope.kind == learning::ScopeKind::kAffect) {
    // Each catalogue code is tried as the affect of a made-up phrase 1, and the code is known when
    // PhrasesInScope takes that phrase. The check therefore follows the same matching rule as the
    // later selection, instead of comparing the strings here and perhaps disagreeing with it about
    // forms such as 7 and 07.
    const bool known = std::any_of(
        dictionary.affect_names.begin(), dictionary.affect_names.end(), [&](const auto& entry) {
          return learning::PhrasesInScope(scope, {{1, entry.first}}, history).size() == 1;
        });
    if (!known) {
      err << "veska-data: the catalogue holds no affect '" << scope.value << "'\n";
      return exit_code::kUsage;
    }
  }
  // A deck is judged by its phrases, so a deck without any gets the same answer as a name that was
  // never used. Scopes of other kinds name nothing to look up and pass.
  if (scope.kind == learning::ScopeKind::kDeck && history.DeckPhrases(scope.value).empty()) {
    err << "veska-data: there is no deck '" << scope.value << "' (veska-data decks lists them)\n";
    return exit_code::kUsage;
  }
  return 0;
}

// The phrases of the dictionary that the scope takes.
std::vector<learning::LivePhrase> InScope(const learning::ReviewScope& scope,
                                          const Dictionary& dictionary,
                                          const ReviewHistory& history) {
  // PhrasesInScope needs only the number and the affect, and answers with numbers. These go into a
  // set for quick lookup, and the second loop walks the dictionary again, so the result keeps the
  // dictionary's order, whatever order the numbers came back in.
  std::vector<learning::ScopedPhrase> live;
  for (const learning::LivePhrase& phrase : dictionary.phrases) {
    live.push_back({phrase.number, phrase.affect});
  }
  const std::vector<int> taken = learning::PhrasesInScope(scope, live, history);
  const std::set<int> numbers(taken.begin(), taken.end());
  std::vector<learning::LivePhrase> phrases;
  for (const learning::LivePhrase& phrase : dictionary.phrases) {
    if (numbers.count(phrase.number)) phrases.push_back(phrase);
  }
  return phrases;
}

std::string ScopeLine(const learning::ReviewScope& scope) {
  std::string line = "Scope: " + learning::ScopeText(scope) + ", " +
                     std::string(learning::ScopeDirectionText(scope.direction));
  // The order is named only when it is new first; no mention means the picker's order.
  return line + (scope.new_first ? ", new first\n" : "\n");
}

// ---------------------------------------------------------------------------------------
// Command line.

constexpr const char* kExitCodes =
    "Exit status: 0 done, 2 usage error, 3 the review database or the data files cannot\n"
    "be opened.\n";

constexpr const char* kNowNote =
    "\"Now\" is the local time, or $VESKA_NOW (such as 2027-01-03T09:00) when set.\n";

constexpr const char* kExportReviewsHelp =
    "Usage: veska-data export --reviews [--learner N] [FILE|-]\n"
    "Writes the review log of every learner (or of learner N, 1 to 5) as UTF-8 TSV with a\n"
    "header to FILE or to standard output: id, learner, phrase, direction (ru-en, en-ru),\n"
    "local time, grade (1-4), answer, duration in ms, kind (first, review, repeat).\n";

constexpr const char* kScheduleHelp =
    "Usage: veska-data schedule --learner N\n"
    "Writes learner N's cards (two for each phrase of the dictionary, one per direction) as\n"
    "UTF-8 TSV with a header: phrase, direction, state (new, learning, known, suspended),\n"
    "due day, stability, difficulty, and the chance of recalling it now.\n";

constexpr const char* kScopeHelp =
    "  --scope all|affect=CODE|deck=NAME|numbers=FIRST-LAST\n"
    "                    only the phrases of one affect (its code, 7 taken as 07), of one\n"
    "                    deck (veska-data decks lists them) or with numbers FIRST to LAST\n"
    "  --direction ru-en|en-ru|both   only the cards asked in one direction\n";

// The text ends in a colon because `--help` goes on with kScopeHelp; kReviewHelp ends the same way
// for the same reason.
constexpr const char* kStatsHelp =
    "Usage: veska-data stats [--learner N] [--scope SCOPE] [--direction DIRECTION]\n"
    "Prints the review figures of learner N, or of every learner that has reviews: cards\n"
    "new, learning and known, reviews today, retention over the last 30 days, the cards\n"
    "due on each of the next 30 days, the five affects with the lowest retention and the\n"
    "leeches (cards failed on 8 days or more), the day's goal (reviews_per_day) and the\n"
    "days in a row it was reached, and for each of the last 84 days the answers given and\n"
    "the known cards (stability of 21 days or more) at the day's end. With a scope, the\n"
    "figures of its cards and their reviews alone:\n";

// Describes the exchange that ProtocolSitting carries out. ReviewSitting only passes lines to and
// from it, so a change to the messages there has to be repeated in this text.
constexpr const char* kReviewHelp =
    "Usage: veska-data review --learner N [--scope SCOPE] [--direction DIRECTION]\n"
    "                         [--order new-first|picker]\n"
    "Runs learner N's review sitting over standard input and output, one JSON object a\n"
    "line, as the trainer's review screen runs it (the same cards, answer check and grades):\n"
    "  out "
    "{\"card\":{\"phrase\":12,\"direction\":\"ru-en\",\"question\":\"...\",\"affect\":\"07\",\n"
    "       \"state\":\"new\"}}                  in {\"answer\":\"...\"}\n"
    "  out {\"check\":{\"wording\":\"...\",\"proposed\":3,\"ignored\":[\"12 = twelve\"],\n"
    "       \"due\":{\"1\":\"2027-01-04\",...}}}   ignored: what the check took as equal\n"
    "                                        in {\"grade\":3}   (1-4, recorded)\n"
    "  in {\"undo\":true}     takes the last grade back; that card is asked again\n"
    "  in {\"suspend\":true}  suspends the card shown: {\"suspended\":{...}}, the next card\n"
    "  in {\"accept\":true}   before the grade: keeps the answer as an accepted variant\n"
    "  in {\"now\":\"2027-01-05T09:00\"}   only while $VESKA_NOW is set, only forward\n"
    "  out {\"done\":{\"reason\":\"goal\"|\"nothing\"|\"end\",\"reviewed\":80}}\n"
    "       with nothing also \"why\":\"none_worth\"|\"new_at_cap\"|\"all_suspended\"|\n"
    "       \"scope_empty\", \"new_today\":20, \"new_cap\":20 (or \"auto\")\n"
    "  in {\"more\":true}     after the goal, goes on with the most useful cards left\n"
    "  in {\"settings\":{}}   answers the learner's settings and where each comes from;\n"
    "  in {\"settings\":{\"reviews_per_day\":50}}  keeps it as the learner's own (null\n"
    "                     drops it) and answers the settings; the queue takes them from\n"
    "                     the next card (reviews_per_day, new_cards_per_day, repeat_failed,\n"
    "                     speech, speech_voice, speech_rate; one out of range: an error)\n"
    "  out {\"error\":\"...\"}  for a line that is not such an object; nothing changes\n"
    "The review database is created when missing. Ends with status 0 at the end of input.\n"
    "It asks the learner's scope (everything until one is chosen); a scope given\n"
    "here is kept as the learner's until changed (--scope all --direction both --order\n"
    "picker asks everything again):\n";

constexpr const char* kOptimizeHelp =
    "Usage: veska-data optimize --learner N\n"
    "Fits learner N's memory model (the FSRS-6 weights) to the learner's own reviews and\n"
    "prints how well the default, the current and the fitted weights predict them: the log\n"
    "loss and the RMSE over bins (lower is better). The fitted weights are kept, and the\n"
    "learner's cards replayed with them, only when they fit better than the current ones.\n"
    "The fit counts the answers that moved a card's memory: a card's first answer of each\n"
    "day (repeats on the same day do not count). The review fits by itself once there are\n"
    "100 of them and after every 200 more.\n";

struct ReviewArguments {
  // 0 means that no learner was given. ParseArguments refuses that for schedule, review and
  // optimize; stats and export take it as every learner.
  int learner = 0;
  // Empty when no file was named; "-" is kept as it was typed and handed on to WriteTable.
  std::string file;
  ScopeArguments scope;  // review and stats
};

std::optional<int> LearnerNumber(const std::string& text) {
  // Takes exactly one digit: "3" gives 3, while "0", "03" and an empty string are refused. The
  // result is therefore never 0, which ReviewArguments keeps for no learner given. Reading a
  // single character works only while kLearnerCount is at most 9.
  if (text.size() != 1 || text[0] < '1' || text[0] > '0' + learning::kLearnerCount) {
    return std::nullopt;
  }
  return text[0] - '0';
}

// nullopt for arguments the command does not take, after saying in `problem` what is
// wrong where that is more than the usage shows (a learner out of 1-5).
std::optional<ReviewArguments> ParseArguments(const std::string& command,
                                              const std::vector<std::string>& args,
                                              std::string* problem) {
  const std::string learners =
      "learners are numbered 1 to " + std::to_string(learning::kLearnerCount);
  ReviewArguments parsed;
  bool has_file = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Tested first so that `args[++i]` below has an element to read.
    if (arg == "--learner" && i + 1 == args.size()) {
      *problem = "--learner takes a learner number; " + learners;
      return std::nullopt;
    }
    // A second --learner fails this test and drops through to the last branch, where it is refused
    // with the usage alone.
    if (arg == "--learner" && parsed.learner == 0) {
      const std::optional<int> learner = LearnerNumber(args[++i]);
      if (!learner) {
        *problem = "there is no learner '" + args[i] + "'; " + learners;
        return std::nullopt;
      }
      parsed.learner = *learner;
    } else if (command == "export" && arg == "--reviews") {
      // The word has done its work in IsReviewCommand, which picked this command because of it.
      continue;
    } else if ((command == "review" || command == "stats") &&
               (arg == "--scope" || arg == "--direction" ||
                (arg == "--order" && command == "review"))) {
      if (i + 1 == args.size()) {
        *problem =
            arg + (arg == "--scope" ? " takes all, affect=CODE, deck=NAME or numbers=FIRST-LAST"
                   : arg == "--direction" ? " takes ru-en, en-ru or both"
                                          : " takes new-first or picker");
        return std::nullopt;
      }
      const std::string& value = args[++i];
      // Used only to test the value. The text itself is kept, because a review lays it over the
      // learner's kept scope, and that is not known until the history is open.
      learning::ReviewScope check;
      // Each of the three branches also asks that its option has not been set yet, so a repeated
      // option matches none of them and ends in the "given twice" answer.
      if (arg == "--scope" && !parsed.scope.scope) {
        if (!learning::ParseScope(value, &check, problem)) return std::nullopt;
        parsed.scope.scope = value;
      } else if (arg == "--direction" && !parsed.scope.direction) {
        // Unlike ParseScope, this parser takes no string for the problem, so the message is put
        // together here.
        if (!learning::ParseScopeDirection(value, &check.direction)) {
          *problem = "--direction takes ru-en, en-ru or both, not '" + value + "'";
          return std::nullopt;
        }
        parsed.scope.direction = value;
      } else if (arg == "--order" && !parsed.scope.new_first) {
        if (value != "new-first" && value != "picker") {
          *problem = "--order takes new-first or picker, not '" + value + "'";
          return std::nullopt;
        }
        parsed.scope.new_first = value == "new-first";
      } else {
        *problem = arg + " is given twice";
        return std::nullopt;
      }
    } else if (command == "export" && !has_file && (arg == "-" || !arg.starts_with('-'))) {
      // A lone "-" counts as the file, while any other word that starts with a dash does not, so
      // an unknown option is refused rather than used as a file name. A second file is refused as
      // well.
      parsed.file = arg;
      has_file = true;
    } else {
      return std::nullopt;
    }
  }
  // Checked after the loop because --learner may stand anywhere among the arguments.
  if ((command == "schedule" || command == "review" || command == "optimize") &&
      parsed.learner == 0) {
    *problem = command + " needs --learner N; " + learners;
    return std::nullopt;
  }
  return parsed;
}

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// The working directory, the owner string (when the command reads the dictionary) and
// now; 0, else the exit code after reporting.
int ReadSettings(bool needs_owner, Options& options, std::int64_t& now, std::ostream& err) {
  if (!SettleOptions(options, needs_owner, err)) return exit_code::kBusy;
  std::string problem;
  const std::optional<LocalDateTime> start =
      settings::StartTime(settings::ProcessEnvironment(), &problem);
  // An empty result has two meanings: with `problem` empty the variable is not set and the clock
  // below runs on the real time; with a text in `problem` the value could not be used, and the
  // command stops instead of going on with another time.
  if (!start && !problem.empty()) {
    err << "veska-data: " << problem << "\n";
    return exit_code::kUsage;
  }
  RealClock clock(start);
  now = LocalSecondsNow(clock);
  return 0;
}

// The settings of the environment over veska.conf; a value refused is named on `err`.
settings::EffectiveSettings StartSettings(const Options& options, std::ostream& err) {
  settings::EffectiveSettings start =
      settings::ReadStartSettings(options.working_directory, settings::ProcessEnvironment());
  // Refused values are only reported; the command goes on with the settings returned.
  for (const settings::RefusedSetting& refused : start.refused) {
    err << "veska-data: " << settings::RefusalText(refused) << "\n";
  }
  return start;
}

}  // namespace
}  // namespace reviews

int ExportReviews(const Options& options, int learner, const std::string& file, std::ostream& out,
                  std::ostream& err) {
  // The whole log is in memory before WriteTable is called, so an exception while reading the
  // history comes before any output is begun.
  const std::string log = learning::ReviewLogTsv(*reviews::OpenHistory(options), learner);
  return WriteTable(log, file, out, err);
}

int Schedule(const Options& options, int learner, std::int64_t now, std::ostream& out,
             std::ostream& err) {
  const auto history = reviews::OpenHistory(options);
  reviews::Dictionary dictionary;
  if (const int code = reviews::ReadDictionary(options, dictionary, err); code != 0) return code;
  out << learning::ScheduleTsv(*history, learner, dictionary.phrases, now);
  // The state of the stream shows whether a write to it failed, so lost output ends with kProblems
  // instead of success.
  return out ? exit_code::kOk : exit_code::kProblems;
}

int Stats(const Options& options, int learner, std::int64_t now, std::ostream& out,
          std::ostream& err, const ScopeArguments& given) {
  const auto history = reviews::OpenHistory(options);
  std::vector<int> learners;
  for (int n = 1; n <= learning::kLearnerCount; ++n) {
    // A learner asked for by number is listed even without cards; with 0, only learners who have
    // cards are. The answer "no reviews yet" can therefore come only when no learner was named.
    if (n == learner || (learner == 0 && !history->Cards(n).empty())) learners.push_back(n);
  }
  if (learners.empty()) {
    // Returned before the dictionary is read, so this answer does not depend on the phrase files
    // being there or free.
    out << "no reviews yet\n";
    return exit_code::kOk;
  }
  reviews::Dictionary dictionary;
  if (const int code = reviews::ReadDictionary(options, dictionary, err); code != 0) return code;
  const auto name = [&](const std::string& code) { return reviews::AffectName(dictionary, code); };
  const settings::EffectiveSettings start = reviews::StartSettings(options, err);
  // The base is a default scope, not the one a learner has kept from a review: the figures are
  // narrowed only by what this command line gives.
  const learning::ReviewScope scope = reviews::WithArguments({}, given);
  if (const int code = reviews::CheckScopeNames(scope, dictionary, *history, err); code != 0) {
    return code;
  }
  const std::vector<learning::LivePhrase> phrases =
      reviews::Given(given) ? reviews::InScope(scope, dictionary, *history) : dictionary.phrases;
  const learning::StatsFilter filter{scope.direction, reviews::Given(given)};
  for (std::size_t i = 0; i < learners.size(); ++i) {
    if (i > 0) out << "\n";
    if (reviews::Given(given)) out << reviews::ScopeLine(scope);
    // Each learner's own goal, as its review has it.
    const int goal = settings::WithLearnerValues(start, history->LearnerSettings(learners[i]))
                         .review.reviews_per_day;
    out << learning::FormatStats(
        learning::ComputeStats(*history, learners[i], phrases, now, goal, filter), name);
  }
  return out ? exit_code::kOk : exit_code::kProblems;
}

int LivePhraseNumbers(const Options& options, std::vector<int>& numbers, std::ostream& err) {
  reviews::Dictionary dictionary;
  if (const int code = reviews::ReadDictionary(options, dictionary, err); code != 0) return code;
  // Touched only after the reading has succeeded, so on an error the caller's numbers are as they
  // were. LivePhrases keeps to the same rule.
  numbers.clear();
  for (const learning::LivePhrase& phrase : dictionary.phrases) numbers.push_back(phrase.number);
  return 0;
}

int LivePhrases(const Options& options, std::vector<learning::LivePhrase>& phrases,
                std::ostream& err) {
  reviews::Dictionary dictionary;
  if (const int code = reviews::ReadDictionary(options, dictionary, err); code != 0) return code;
  phrases = std::move(dictionary.phrases);
  return 0;
}

int ReviewSitting(const Options& options, int learner, std::istream& in, std::ostream& out,
                  std::ostream& err, const ScopeArguments& given) {
  std::string problem;
  const std::optional<LocalDateTime> start_time =
      settings::StartTime(settings::ProcessEnvironment(), &problem);
  // The sitting reads the time through a lambda that holds a reference to this clock, so it has to
  // be declared before `sitting` and outlive it.
  RealClock clock(start_time);
  settings::EffectiveSettings start = reviews::StartSettings(options, err);
  reviews::Dictionary dictionary;
  // Done before the history is opened: when the data files cannot be read, the command ends
  // without having created or changed a review database.
  if (const int code = reviews::ReadDictionary(options, dictionary, err); code != 0) return code;
  learning::FsrsParameters parameters;
  parameters.desired_retention = start.review.desired_retention;
  // With the clock set the grades go to the trial copy, so the real schedule never sees them.
  const std::string real = learning::HistoryPath(options.working_directory);
  const std::string trial = learning::HistoryPath(options.working_directory, true);
  // The copy has to be in place before the next line opens it; otherwise the sitting would not
  // start from the real reviews.
  if (start_time) reviews::PrepareTrial(real, trial, "review", err);
  learning::ReviewHistory history(start_time ? trial : real, parameters);
  // A phrase replaced since leaves its decks before the scope is taken.
  std::vector<learning::PhraseWording> wordings;
  for (const auto& [number, phrase] : dictionary.wordings) {
    wordings.push_back({number, phrase.english, phrase.russian});
  }
  history.RetireReplaced(wordings);
  const learning::ReviewScope scope =
      reviews::WithArguments(learning::LoadScope(history, learner), given);
  if (reviews::Given(given)) {
    // The check comes before SaveScope, so a mistyped affect or deck is never kept as the
    // learner's scope. Without scope arguments nothing is checked or saved, and a kept scope whose
    // deck has since lost its phrases does not stop the sitting here.
    if (const int code = reviews::CheckScopeNames(scope, dictionary, history, err); code != 0) {
      return code;
    }
    learning::SaveScope(history, learner, scope);
  }
  // Holds the English of the whole dictionary, not just of the scope. It must be copied before the
  // next loop, which moves wordings out of the dictionary.
  std::map<int, std::string> english;
  for (const auto& [number, phrase] : dictionary.wordings) english[number] = phrase.english;
  std::map<int, SittingPhrase> phrases;
  for (const learning::LivePhrase& phrase : reviews::InScope(scope, dictionary, history)) {
    phrases[phrase.number] = std::move(dictionary.wordings[phrase.number]);
  }
  for (const settings::RefusedSetting& refused :
       settings::WithLearnerValues(start, history.LearnerSettings(learner)).refused) {
    // Refusals from the environment and veska.conf were already named by StartSettings, so only
    // those from the learner's own values are reported here.
    if (refused.source == settings::SettingSource::kLearner) {
      err << "veska-data review: " << settings::RefusalText(refused) << "\n";
    }
  }
  // `phrases` and `start` are moved into the sitting and must not be used after this.
  ProtocolSitting sitting(
      history, learner, std::move(phrases), std::move(start), scope,
      [&clock] { return LocalSecondsNow(clock); }, start_time.has_value());
  sitting.SetDictionaryEnglish(std::move(english));
  auto write = [&out](const std::vector<std::string>& lines) {
    for (const std::string& line : lines) out << line << "\n";
    // The other side waits for these lines before it sends its next one. Left in a buffer, they
    // would have both sides waiting for each other.
    out.flush();
  };
  // The first lines go out before any input is read. After that each input line is handled and
  // answered in turn, and the end of input, not a message, closes the sitting.
  write(sitting.Start());
  for (std::string line; std::getline(in, line);) {
    // std::getline removes only the newline, so a line that ended in CR LF still carries the CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    write(sitting.Handle(line));
  }
  write(sitting.End());
  return out ? exit_code::kOk : exit_code::kProblems;
}

namespace {
std::string DaysText(int days) { return std::to_string(days) + (days == 1 ? " day" : " days"); }
}  // namespace

int Optimize(const Options& options, int learner, std::int64_t now, std::ostream& out,
             std::ostream& err) {
  const bool trial = reviews::ClockIsSet();
  const std::string real = learning::HistoryPath(options.working_directory);
  const std::string path = learning::HistoryPath(options.working_directory, trial);
  if (trial) reviews::PrepareTrial(real, path, "optimize", err);
  // Opened for writing, unlike in the reading commands, because SetWeights may be called at the
  // end.
  learning::ReviewHistory history(path);
  learning::RefitReport report;
  // Read before the fit, so that the figures below describe the weights the learner had when the
  // command began. Empty when the learner has none of their own.
  const std::optional<learning::LearnerWeights> current = history.Weights(learner);
  const std::optional<learning::LearnerWeights> better =
      learning::Refit(history, learner, now, &report);
  // Shared by the lambda and the loop over the bands; each use is written out before the next one
  // fills it. snprintf cuts a longer text to the buffer's size instead of running past it.
  char line[160];
  auto figures = [&](const char* name, const learning::LogQuality& quality) {
    std::snprintf(line, sizeof line, "  %-9s log loss %.4f   RMSE(bins) %.4f\n", name,
                  quality.log_loss, quality.rmse_bins);
    out << line;
  };
  out << "Learner " << learner << ": " << report.memory_reviews
      << " reviews on a later day than the card's last, " << report.fit.before.reviews
      << " of them predicted\n";
  // With no review predicted there is nothing to compare, so the command stops before the figures
  // and leaves the weights alone.
  if (report.fit.before.reviews == 0) {
    out << "  too few reviews to fit; the default weights stay\n";
    return exit_code::kOk;
  }
  figures("default", report.defaults);
  if (current) {
    out << "  current: fitted on " << current->reviews << " such reviews on "
        << FormatLocalDay(LocalDay(current->fitted_at)) << "\n";
    figures("current", report.fit.before);
  }
  // Shown whether or not the fit is kept, so the reader can see why it was or was not.
  figures("fitted", report.fit.after);
  // The horizon the fitted weights' predictions bear out, band by band.
  out << "  horizon of the gains: " << DaysText(report.horizon.days) << " (now "
      << DaysText(history.HorizonFor(learner))
      << "); the fitted model's recall against the learner's:\n";
  for (const learning::HorizonBand& band : report.horizon.bands) {
    // The band's days are padded on the outer sides to keep the columns straight: 8 and 14 print
    // as " 8-14", 1 and 3 as " 1-3 ".
    std::snprintf(line, sizeof line,
                  "    %2d-%-2d days after  %5d reviews  predicted %.3f  recalled %.3f  %s\n",
                  band.from_days, band.to_days, band.reviews, band.predicted, band.observed,
                  band.borne_out ? "borne out" : "not borne out");
    out << line;
  }
  // `better` holds weights only when the fit beat the current ones, and this is the one place in
  // the function that stores them. Keeping the old weights is a normal outcome, so both branches
  // end with kOk.
  if (better) {
    history.SetWeights(learner, *better);
    out << "The fitted weights are kept: they predict the log better.\n";
  } else {
    out << "The weights stay as they were: the fit does not predict the log better"
        << (report.fit.before.reviews < learning::FitOptions{}.min_reviews
                ? " (too few reviews to fit)"
                : "")
        << ".\n";
  }
  return exit_code::kOk;
}

bool IsReviewCommand(const std::string& command, const std::vector<std::string>& args) {
  if (command == "schedule" || command == "stats" || command == "review" || command == "optimize") {
    return true;
  }
  // `export` alone is not a review command; --reviews may stand anywhere among its arguments.
  return command == "export" && std::find(args.begin(), args.end(), "--reviews") != args.end();
}

int RunReviewCommand(const std::string& command, const std::vector<std::string>& args,
                     std::ostream& out, std::ostream& err) {
  // Anything that is not one of the four names is taken for stats, here and in the last call
  // below. The caller therefore has to ask IsReviewCommand first.
  const char* help = command == "export"     ? reviews::kExportReviewsHelp
                     : command == "schedule" ? reviews::kScheduleHelp
                     : command == "review"   ? reviews::kReviewHelp
                     : command == "optimize" ? reviews::kOptimizeHelp
                                             : reviews::kStatsHelp;
  // Looked for before the arguments are parsed, so `review --help` works without a learner and
  // with no working directory settled.
  if (std::any_of(args.begin(), args.end(), reviews::IsHelp)) {
    out << help;
    if (command == "review" || command == "stats") out << reviews::kScopeHelp;
    if (command == "review") {
      out << "  --order new-first|picker   the day's new cards before the reviews, up to the\n"
             "                    day's pace, or in the order that teaches most\n";
    }
    out << reviews::kNowNote << WorkingDirectoryNote() << reviews::kExitCodes;
    return exit_code::kOk;
  }
  std::string problem;
  const std::optional<reviews::ReviewArguments> parsed =
      reviews::ParseArguments(command, args, &problem);
  if (!parsed) {
    // `problem` is empty when the usage says enough, for instance after an unknown option.
    if (!problem.empty()) err << "veska-data " << command << ": " << problem << "\n";
    err << help << reviews::kExitCodes;
    return exit_code::kUsage;
  }
  Options options(HostFileSystem());
  std::int64_t now = 0;
  // Export needs no owner string, as it reads the review database and never the dictionary.
  if (const int code = reviews::ReadSettings(command != "export", options, now, err); code != 0)
    return code;
  try {
    if (command == "export") return ExportReviews(options, parsed->learner, parsed->file, out, err);
    if (command == "schedule") return Schedule(options, parsed->learner, now, out, err);
    if (command == "review") {
      return ReviewSitting(options, parsed->learner, std::cin, out, err, parsed->scope);
    }
    if (command == "optimize") return Optimize(options, parsed->learner, now, out, err);
    return Stats(options, parsed->learner, now, out, err, parsed->scope);
  } catch (const std::exception& error) {
    // An exception thrown by any command ends here as one line and the exit code for a database or
    // data file that cannot be opened.
    err << "veska-data: " << error.what() << "\n";
    return exit_code::kBusy;
  }
}

}  // namespace veska::tools
