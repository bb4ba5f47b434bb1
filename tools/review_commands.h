// veska-data's review commands: the review log, a learner's schedule and the statistics,
// read from the review database of the working directory (learning/review_history.h)
// and the live phrases and affect names of the dictionary.
//
// They only read: the database is opened read-only and never created (without one there
// are simply no reviews yet), and the dictionary files are opened shared, as export does.
// The one exception is review, the sitting itself, which records grades as the screen
// does and creates the database when missing.
// "Now" is the local time of the clock, which $VESKA_NOW sets.
//
//   export --reviews [--learner N] [FILE|-]   the review log as UTF-8 TSV
//   schedule --learner N                      a learner's cards as UTF-8 TSV
//   stats [--learner N]                       the figures of one learner, or of each
//                                             learner that has reviews
//   review --learner N [--scope S] [--direction D] [--order O]
//                                             the review sitting over JSON lines
//   stats [--scope S] [--direction D]         the figures of a scope's cards
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "learning/review_stats.h"
#include "veska_data.h"

namespace veska::tools {

// A scope given on the command line (--scope, --direction, --order; the texts of
// learning/review_scope.h, checked when parsed). What is not given stays as the learner
// chose it (review) or takes everything (stats).
struct ScopeArguments {
  std::optional<std::string> scope;
  std::optional<std::string> direction;
  std::optional<bool> new_first;
};

// `learner` 0: every learner. `file` empty or "-" writes to `out`.
int ExportReviews(const Options& options, int learner, const std::string& file, std::ostream& out,
                  std::ostream& err);
int Schedule(const Options& options, int learner, std::int64_t now, std::ostream& out,
             std::ostream& err);
// `learner` 0: each learner that has reviews. With a scope, the figures of its cards.
int Stats(const Options& options, int learner, std::int64_t now, std::ostream& out,
          std::ostream& err, const ScopeArguments& scope = {});
// Fits the learner's weights to its log, prints the figures, keeps them when better.
int Optimize(const Options& options, int learner, std::int64_t now, std::ostream& out,
             std::ostream& err);
// The review sitting of `learner` over the JSON-lines protocol (review_protocol.h), over
// the learner's scope; a scope given is kept as the learner's from then on.
int ReviewSitting(const Options& options, int learner, std::istream& in, std::ostream& out,
                  std::ostream& err, const ScopeArguments& scope = {});

// The numbers of the dictionary's live phrases (for counting the decks as the scopes
// take them, learning::LiveDecks); 0, else the exit code after reporting.
int LivePhraseNumbers(const Options& options, std::vector<int>& numbers, std::ostream& err);
// The dictionary's live phrases with their affects and wordings (for the class link,
// learning::PhraseBook); 0, else the exit code after reporting.
int LivePhrases(const Options& options, std::vector<learning::LivePhrase>& phrases,
                std::ostream& err);

// Their lines in veska-data's list of commands.
inline constexpr const char* kReviewCommandSummaries =
    "  export --reviews [--learner N] [FILE|-]  write the review log as UTF-8 TSV\n"
    "  schedule --learner N     write learner N's cards and their due days as UTF-8 TSV\n"
    "  stats [--learner N] [--scope ...]  print the review statistics of a learner (or of each)\n"
    "  review --learner N [--scope ...]  run learner N's review over JSON lines (for front ends)\n"
    "  optimize --learner N     fit learner N's memory model to its reviews and report it\n";

// True for the commands above (`args` follow the command name).
bool IsReviewCommand(const std::string& command, const std::vector<std::string>& args);
// Their command line: help, arguments, settings from the environment, then the command.
int RunReviewCommand(const std::string& command, const std::vector<std::string>& args,
                     std::ostream& out, std::ostream& err);

}  // namespace veska::tools
