/*
 * Lists the accepted variants of one learner or removes one of them. ParseVariants checks the
 * arguments without touching any file and fills a request; Variants then picks the review
 * database, opens it for the one task and turns the outcome into an exit status. Text is UTF-8 on
 * the command line and in the output, but code page 866 as the history returns it, so it is
 * converted on the way.
 */
#include "variants_command.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>

#include "learning/answer_check.h"
#include "learning/review_history.h"
#include "platform/cp866.h"

namespace veska::tools {
namespace {

// The review database that the review writes: the trial copy while the clock is set
// ($VESKA_NOW) and there is one.
std::string HistoryFile(const Options& options) {
  const char* now = std::getenv("VESKA_NOW");
  const std::string trial = learning::HistoryPath(options.working_directory, true);
  // An empty VESKA_NOW counts as unset, and a set clock without a trial copy falls back to the
  // regular database.
  if (now != nullptr && *now != '\0' && options.files.Exists(trial)) return trial;
  return learning::HistoryPath(options.working_directory);
}

std::string Cell(std::string text) {
  // A tab inside the text would add a column to the row.
  std::replace(text.begin(), text.end(), '\t', ' ');
  return text;
}

}  // namespace

std::optional<VariantsRequest> ParseVariants(const std::vector<std::string>& args,
                                             std::string* problem) {
  VariantsRequest request;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A second --learner, or one without a value, fails this test and ends as an unexpected
    // argument.
    if (args[i] == "--learner" && i + 1 < args.size() && request.learner == 0) {
      const std::string& n = args[++i];
      if (n.size() != 1 || n[0] < '1' || n[0] > '0' + learning::kLearnerCount) {
        *problem = "there is no learner '" + n + "'; learners are numbered 1 to " +
                   std::to_string(learning::kLearnerCount);
        return std::nullopt;
      }
      request.learner = n[0] - '0';
    } else if (args[i] == "--remove" && !request.remove) {
      if (i + 3 >= args.size()) {
        *problem = "--remove takes PHRASE DIRECTION VARIANT";
        return std::nullopt;
      }
      const std::string& number = args[i + 1];
      // At most five digits keep atoi from overflowing. Leading zeros are accepted, so "00042" is
      // phrase 42; anything else becomes 0 and fails the range check below.
      const bool digits =
          !number.empty() && number.size() <= 5 &&
          std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
      const int phrase = digits ? std::atoi(number.c_str()) : 0;
      if (phrase < 1 || phrase > learning::kMaxPhraseNumber) {
        *problem = "'" + number + "' is not a phrase number (1 to 99999)";
        return std::nullopt;
      }
      const std::string& direction = args[i + 2];
      if (direction != "ru-en" && direction != "en-ru") {
        *problem = "the direction is ru-en or en-ru, not '" + direction + "'";
        return std::nullopt;
      }
      request.remove = true;
      request.phrase = phrase;
      request.direction = direction == "ru-en" ? learning::Direction::kRussianToEnglish
                                               : learning::Direction::kEnglishToRussian;
      // Taken as it stands, even when it looks like an option.
      request.variant = args[i + 3];
      i += 3;
    } else {
      *problem = "unexpected argument '" + args[i] + "'";
      return std::nullopt;
    }
  }
  // Checked after the loop because the options may come in either order; 0 can only mean that no
  // learner was given, as accepted numbers start at 1.
  if (request.learner == 0) {
    *problem = "variants needs --learner N";
    return std::nullopt;
  }
  return request;
}

int Variants(const Options& options, const VariantsRequest& request, std::ostream& out,
             std::ostream& err) {
  const std::string path = HistoryFile(options);
  // Without a database a listing is merely empty and still gets its header, while a removal has
  // nothing to find and fails.
  if (!options.files.Exists(path)) {
    if (request.remove) {
      err << "veska-data variants: learner " << request.learner << " has no accepted variants\n";
      return exit_code::kProblems;
    }
    out << "phrase\tdirection\tvariant\n";
    return out ? exit_code::kOk : exit_code::kProblems;
  }
  try {
    if (request.remove) {
      learning::ReviewHistory history(path);
      const learning::CardKey key{request.learner, request.phrase, request.direction};
      // The typed text goes through AnswerFromUtf8 before the lookup. A successful removal prints
      // nothing.
      if (!history.RemoveVariant(key, learning::AnswerFromUtf8(request.variant))) {
        err << "veska-data variants: learner " << request.learner << " has no variant \""
            << request.variant << "\" of phrase " << request.phrase << " "
            << learning::DirectionName(request.direction) << "\n";
        return exit_code::kProblems;
      }
      return exit_code::kOk;
    }
    // Listing changes nothing, so it asks for read-only access.
    const learning::ReviewHistory history(path, {}, learning::HistoryAccess::kReadOnly);
    out << "phrase\tdirection\tvariant\n";
    for (const auto& [key, variant] : history.AllVariants(request.learner)) {
      out << key.phrase << "\t" << learning::DirectionName(key.direction) << "\t"
          << Cell(Cp866ToUtf8(variant)) << "\n";
    }
    // The stream is tested after the last row, so a failed write does not end as success.
    return out ? exit_code::kOk : exit_code::kProblems;
  } catch (const learning::HistoryError& error) {
    // Reached from opening as well as from reading or removing; the status differs from the one
    // for a variant that is not there.
    err << "veska-data variants: " << error.what() << "\n";
    return exit_code::kBusy;
  }
}

}  // namespace veska::tools
