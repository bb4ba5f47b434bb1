// The review and the class link (learning/class_sender.h): the rows waiting to be sent on
// the rule under the header, a failed exchange's problem on the notice line once, the
// queue opened again when a pull brought rows, and the phrases a pull lacks added to the
// dictionary before it pulls again. All of it runs between cards, never while one is
// answered; the exchanges themselves run on the sender's worker.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "learning/class_sender.h"
#include "platform/cp866.h"
#include "procedures/review_sitting.h"
#include "screen/fields.h"
#include "storage/wording.h"

namespace veska::review_sitting {

namespace {

// The cells of the rule on line 4 that the waiting rows may take, up to the frame's
// last "─" before "╢".
constexpr int kClassLine = 4;
constexpr int kClassColumn = 42;
constexpr int kClassWidth = 37;

// The affect a phrase gets when its own is not in the catalogue: no emotion.
constexpr std::string_view kFallbackAffect = "01";

std::string Cut(std::string text, std::size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

// Halves of a wording that came from elsewhere: cut as an import cuts it, else hard at 35.
std::pair<std::string, std::string> Halves(const std::string& cp866) {
  const std::string wording = Cut(Trimmed(cp866), storage::kWordingLength);
  if (auto halves = storage::SplitWording(wording)) return *halves;
  return {wording.substr(0, storage::kHalfLength),
          wording.size() > storage::kHalfLength ? wording.substr(storage::kHalfLength) : ""};
}

}  // namespace

std::string ClassWaitingText(long rows) {
  const long tens = rows % 100;
  const long ones = rows % 10;
  std::string words = "ответов ждут";
  if (ones == 1 && tens != 11) {
    words = "ответ ждёт";
  } else if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) {
    words = "ответа ждут";
  }
  return "класс: " + std::to_string(rows) + " " + words + " связи";
}

// The rows of the learner not yet on the class server, read when the header is drawn (a
// local count); the rule alone when none wait or the learner is linked to no pupil.
void Review::ShowClass() {
  std::string text;
  if (program_.class_sender != nullptr) {
    const std::optional<long> waiting = program_.class_sender->Waiting(learner_);
    if (waiting && *waiting > 0) {
      std::string line = " ";
      line += ClassWaitingText(*waiting);
      line += ' ';
      text = Cut(Cp(line), kClassWidth);
    }
  }
  const std::string rule = Cp("─");
  const int start = kClassColumn + kClassWidth - static_cast<int>(text.size());
  for (int column = kClassColumn; column < start; ++column) {
    screen_.Put(kClassLine, column, static_cast<std::uint8_t>(rule[0]), kWindow);
  }
  PutText(screen_, kClassLine, start, text, kKey);
}

// What the exchanges of the learner that finished meanwhile brought.
void Review::TakeClassResults() {
  if (program_.class_sender == nullptr) return;
  for (const learning::ClassSender::Finished& done :
       program_.class_sender->TakeFinished(learner_)) {
    const learning::ClassExchange& exchange = done.exchange;
    if (!exchange.reached) {
      // Said once: the same problem again (the next send, the next pull) stays unsaid.
      if (!exchange.problem.empty() && exchange.problem != class_problem_) {
        class_problem_ = exchange.problem;
        screen_.WriteDisplay(kNoticeDisplay,
                             Cut(Cp("Класс: ") + Utf8ToCp866Marked(exchange.problem), 75));
      }
      continue;
    }
    class_problem_.clear();
    if (done.kind != learning::ClassSender::Kind::kPull) continue;
    // Rows from other devices move the schedule: the queue starts again before the next
    // card, from the log as it stands now.
    if (exchange.rows > 0) new_scope_ = true;
    if (!exchange.missing.empty() && AddClassPhrases(exchange.missing)) {
      new_scope_ = true;
      program_.class_sender->PullSoon(learner_);
    }
  }
}

// An affect code the catalogue holds: `code` itself, else 01, else the catalogue's first
// code (`code` again when the catalogue is empty).
std::string Review::KnownAffect(const std::string& code) {
  RecordFile& file = program_.AFFEKT;
  for (std::string_view wanted : {std::string_view(code), kFallbackAffect}) {
    file.ClearBuffer();
    storage::AssignText(program_.AFF.NUMB_AFF(), wanted);
    if (!wanted.empty() && file.GET_BY_KEY(kKeyAFF) == 0) return std::string(wanted);
  }
  file.ClearBuffer();
  file.SET(kKeyAFF);
  if (file.NEXT() == 0) return Trimmed(storage::TextOf(program_.AFF.NUMB_AFF()));
  return code;
}

// The dictionary as read, for the class link's exchanges on its worker.
void Review::ShareLivePhrases() {
  if (program_.class_sender != nullptr) program_.class_sender->ShareDictionary(live_);
}

// The number a new phrase takes: `wanted` (its number where it came from) when free here,
// else the highest plus 1, else (at 99999) the lowest free; 0 when every number is taken.
int Review::FreeNumber(int wanted) const {
  int highest = 0;
  std::vector<bool> taken(learning::kMaxPhraseNumber + 1, false);
  for (const learning::LivePhrase& phrase : live_) {
    highest = std::max(highest, phrase.number);
    taken[static_cast<std::size_t>(phrase.number)] = true;
  }
  if (wanted >= 1 && wanted <= learning::kMaxPhraseNumber &&
      !taken[static_cast<std::size_t>(wanted)]) {
    return wanted;
  }
  if (highest < learning::kMaxPhraseNumber) return highest + 1;
  const auto free = std::find(taken.begin() + 1, taken.end(), false);
  return free == taken.end() ? 0 : static_cast<int>(free - taken.begin());
}

// Adds the phrases a pull lacked, each under a free number with its wordings and its
// affect; one the dictionary holds already (both wordings alike) is passed by, so a pull
// that keeps asking for it does not fill the dictionary. True when any was added: the
// rows waiting for them then come with the next pull.
bool Review::AddClassPhrases(const std::vector<learning::ClassPhrase>& phrases) {
  int added = 0;
  int first = 0;
  std::string replaced;  // an affect code the catalogue lacks, and the one it became
  for (const learning::ClassPhrase& phrase : phrases) {
    const bool known = std::any_of(live_.begin(), live_.end(), [&](const learning::LivePhrase& p) {
      return Trimmed(p.english) == Trimmed(phrase.english) &&
             Trimmed(p.russian) == Trimmed(phrase.russian);
    });
    if (known || Trimmed(phrase.english).empty()) continue;
    const int number = FreeNumber(phrase.number);
    if (number == 0) break;
    const std::string affect = KnownAffect(Trimmed(phrase.affect));
    if (affect != Trimmed(phrase.affect) && replaced.empty()) {
      replaced = Cp("; эмоции ") + Trimmed(phrase.affect) + Cp(" нет в каталоге, взята ") + affect;
    }
    const auto [english1, english2] = Halves(phrase.english);
    const auto [russian1, russian2] = Halves(phrase.russian);
    RecordFile& file = program_.PHRASE;
    PhraseFields& phr = program_.PHR;
    file.ClearBuffer();
    storage::AssignText(phr.NUMBER(), FormatNumber(number, 5));
    storage::AssignText(phr.PHR_RUSS1(), english1);
    storage::AssignText(phr.PHR_RUSS2(), english2);
    storage::AssignText(phr.PHR_ENGL1(), russian1);
    storage::AssignText(phr.PHR_ENGL2(), russian2);
    storage::AssignText(phr.R_PROKL(), affect);
    if (file.ADD() != 0) break;
    live_.push_back({number, affect, storage::JoinWording(english1, english2),
                     storage::JoinWording(russian1, russian2)});
    if (added++ == 0) first = number;
  }
  if (added == 0) return false;
  std::sort(live_.begin(), live_.end(),
            [](const learning::LivePhrase& a, const learning::LivePhrase& b) {
              return a.number < b.number;
            });
  queue_->SetLivePhrases(ScopedNumbers());
  ShareLivePhrases();
  const std::string what = added == 1 ? "Из класса добавлена фраза " + FormatNumber(first, 5)
                                      : "Из класса добавлено фраз: " + std::to_string(added) +
                                            " с " + FormatNumber(first, 5);
  screen_.WriteDisplay(kNoticeDisplay, Cut(Cp(what) + replaced, 75));
  return true;
}

}  // namespace veska::review_sitting
