/*
 * Runs one review sitting as an exchange of JSON lines. Start() must come first, because it builds
 * the queue that the other steps use; after that Handle() passes each line to Dispatch(), which
 * checks it against awaiting_ and calls the step it asks for. A card moves awaiting_ from kAnswer
 * to kGrade, and grading leads through NextCard() to the next card, or to kMore or kNothing when
 * the queue gives none. Phrases and answers are held in code page 866 and turned to UTF-8 only on
 * their way into a line.
 */
#include "review_protocol.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "learning/answer_check.h"
#include "learning/refit.h"
#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/wav_file.h"

namespace veska::tools {
namespace {

using learning::CardKey;
using learning::Direction;
using nlohmann::json;

// One day, 86,400,000 ms, which fits a 32-bit int; GradeCard() relies on that when it narrows the
// clamped duration.
constexpr std::int64_t kMaxDurationMs = 24LL * 3600 * 1000;

// dump() without an indent escapes line breaks inside strings, so one object stays one line. It
// throws on text that is not valid UTF-8, hence the Cp866ToUtf8 calls wherever phrase text goes
// into a message.
std::string Line(const json& value) { return value.dump(); }
std::string ErrorLine(std::string_view message) { return Line({{"error", std::string(message)}}); }

// A card without a stored state is "new". The border belongs to the upper side: a stability of
// exactly kKnownStability is "known".
std::string_view CardStateName(const std::optional<learning::CardState>& state) {
  if (!state) return "new";
  return state->memory.stability >= learning::kKnownStability ? "known" : "learning";
}

}  // namespace

// The history is held by reference and must outlive the sitting. start_ stays as given, without
// the learner's values, so that they can be laid over it afresh at each reading.
ProtocolSitting::ProtocolSitting(learning::ReviewHistory& history, int learner,
                                 std::map<int, SittingPhrase> phrases,
                                 settings::EffectiveSettings start, learning::ReviewScope scope,
                                 std::function<std::int64_t()> now, bool clock_movable)
    : history_(history),
      learner_(learner),
      phrases_(std::move(phrases)),
      start_(std::move(start)),
      scope_(std::move(scope)),
      now_(std::move(now)),
      clock_movable_(clock_movable) {}

// phrases_ is ordered by number, so numbers_ comes out ascending. The current wordings go to
// RetireReplaced() before the queue is built, so that the queue starts from a history already
// brought in line with them.
std::vector<std::string> ProtocolSitting::Start() {
  std::vector<int> numbers;
  std::vector<learning::PhraseWording> wordings;
  for (const auto& [number, phrase] : phrases_) {
    numbers.push_back(number);
    wordings.push_back({number, phrase.english, phrase.russian});
  }
  history_.RetireReplaced(wordings);
  numbers_ = std::move(numbers);
  OpenSitting();
  return NextCard();
}

// A sitting starts with the learner's model fitted to its log when that is due.
void ProtocolSitting::OpenSitting() {
  // The refit precedes the queue, which is then built on its result. Settings are read anew here
  // as well, so opening the sitting again is how a changed setting or a new day takes effect.
  learning::RefitIfDue(history_, learner_, Now());
  const learning::QueueOptions options =
      learning::ApplyScope(learning::QueueOptionsFor(LearnerSettings().review), scope_);
  queue_ = std::make_unique<learning::ReviewQueue>(history_, learner_, numbers_, Now(), options);
}

// Read from the history at each call, not cached, so a value just stored by Settings() shows in
// the very next settings line.
settings::EffectiveSettings ProtocolSitting::LearnerSettings() const {
  return settings::WithLearnerValues(start_, history_.LearnerSettings(learner_));
}

std::vector<std::string> ProtocolSitting::NextCard() {
  // The flag is cleared as it is read, so one change of settings rebuilds the queue once, and only
  // between cards: the card on show is finished under the old queue.
  if (std::exchange(new_settings_, false)) OpenSitting();
  card_ = queue_->Next(Now());
  // Both ends leave card_ empty, but only the goal can be passed with "more"; kNothing waits for a
  // change such as new settings, a later "now" or an undo.
  if (!card_) {
    const bool goal = queue_->stop() == learning::ReviewQueue::Stop::kGoal;
    awaiting_ = goal ? Awaiting::kMore : Awaiting::kNothing;
    return Done(goal ? "goal" : "nothing");
  }
  // at() finds the phrase because the queue was built from numbers_, the keys of this same map.
  const SittingPhrase& phrase = phrases_.at(card_->phrase);
  const bool to_english = card_->direction == Direction::kRussianToEnglish;
  awaiting_ = Awaiting::kAnswer;
  shown_at_ = Now();
  return {Line({{"card",
                 {{"phrase", card_->phrase},
                  {"direction", std::string(learning::DirectionName(card_->direction))},
                  {"question", Cp866ToUtf8(to_english ? phrase.russian : phrase.english)},
                  {"affect", Cp866ToUtf8(phrase.affect)},
                  {"state", std::string(CardStateName(queue_->State(*card_)))}}}})};
}

// The end of the day's cards; when nothing is worth asking, also why ("why") and the day's
// new cards against the cap, so that a front end can say which setting changes it.
std::vector<std::string> ProtocolSitting::Done(std::string_view reason) {
  json done = {{"reason", std::string(reason)}, {"reviewed", queue_->answered_today()}};
  if (reason == "nothing") {
    done["why"] = std::string(learning::NothingName(queue_->nothing()));
    done["new_today"] = queue_->new_today();
    // Without a fixed cap the field carries the text "auto" in place of a number, so a reader must
    // accept both kinds.
    if (queue_->new_cap()) {
      done["new_cap"] = *queue_->new_cap();
    } else {
      done["new_cap"] = "auto";
    }
  }
  return {Line({{"done", done}})};
}

// A review database that cannot be written (locked by another program, read-only) refuses
// the one line: nothing of it is kept, and the sitting waits as before.
std::vector<std::string> ProtocolSitting::Handle(std::string_view line) {
  // MoveClock() advances shift_ before it reopens the sitting, which may throw; putting the old
  // value back keeps a refused "now" from moving the clock.
  const std::int64_t shift = shift_;
  try {
    return Dispatch(line);
  } catch (const learning::HistoryError& error) {
    shift_ = shift;
    return {
        ErrorLine(std::string("not kept, the review database cannot be written: ") + error.what())};
  }
}

std::vector<std::string> ProtocolSitting::Dispatch(std::string_view line) {
  // With exceptions switched off, malformed text gives a discarded value, which the next check
  // refuses together with arrays, bare values and objects of more than one key.
  const json message = json::parse(line, nullptr, false);
  if (message.is_discarded() || !message.is_object() || message.size() != 1) {
    return {
        ErrorLine("expected one JSON object with one of answer, spoken, grade, undo, suspend, "
                  "accept, now, more, settings")};
  }
  const std::string key = message.begin().key();
  const json& value = message.begin().value();
  if (key == "answer" && value.is_string()) {
    if (awaiting_ != Awaiting::kAnswer) return {ErrorLine("no card waits for an answer")};
    return Answer(value.get<std::string>());
  }
  if (key == "spoken" && value.is_string()) {
    if (awaiting_ != Awaiting::kAnswer) return {ErrorLine("no card waits for an answer")};
    return Spoken(value.get<std::string>());
  }
  if (key == "grade" && value.is_number_integer()) {
    if (awaiting_ != Awaiting::kGrade) return {ErrorLine("no checked answer waits for a grade")};
    // Read as 64 bits and checked before narrowing: 4294967299 would become 3 in a 32-bit int and
    // pass as a grade.
    const auto grade = value.get<std::int64_t>();
    if (grade < 1 || grade > 4) return {ErrorLine("a grade is 1, 2, 3 or 4")};
    return GradeCard(static_cast<int>(grade));
  }
  // The comparison holds only for the JSON boolean, so {"undo":1} falls through to the unknown
  // message. Undo is not tied to awaiting_, so it also works after the day's goal or while an
  // answer is being checked.
  if (key == "undo" && value == true) return Undo();
  if (key == "suspend" && value == true) return Suspend();
  if (key == "accept" && value == true) return Accept();
  if (key == "more" && value == true) {
    if (awaiting_ != Awaiting::kMore) return {ErrorLine("more goes on only after the day's goal")};
    queue_->GoOn();
    return NextCard();
  }
  if (key == "now" && value.is_string()) return MoveClock(value.get<std::string>());
  if (key == "settings" && value.is_object()) return Settings(value);
  return {ErrorLine("unknown message " + key + " (or a value of the wrong kind)")};
}

std::vector<std::string> ProtocolSitting::Answer(const std::string& utf8) {
  if (utf8.find_first_of("\r\n") != std::string::npos) {
    return {ErrorLine("an answer is one line")};
  }
  std::string answer = learning::AnswerFromUtf8(utf8);
  // Counted after the conversion to code page 866, where a character is one byte: 70 Russian
  // letters pass, though they take 140 bytes in UTF-8. A refusal leaves answer_ and awaiting_
  // alone, so the card can be answered again.
  if (answer.size() > 70) return {ErrorLine("an answer holds at most 70 characters")};
  answer_ = std::move(answer);
  spoken_ = false;
  return CheckLine(json::object());
}

// The recording heard against every English wording of the dictionary (number order, as
// the trainer's grammar), the wording heard checked as a typed answer would be.
std::vector<std::string> ProtocolSitting::Spoken(const std::string& wav) {
  if (card_->direction != Direction::kRussianToEnglish) {
    return {ErrorLine("a spoken answer is English; this card's answer is Russian")};
  }
  std::string problem;
  const std::optional<std::vector<std::int16_t>> samples = ReadWavFile(wav, &problem);
  if (!samples) return {ErrorLine("the spoken answer cannot be heard: " + problem)};
  std::vector<std::string> wordings;
  std::size_t expected = std::string::npos;
  // emplace() keeps an entry already there, so the dictionary's wording wins and the sitting's
  // phrases only fill in missing numbers.
  std::map<int, std::string> english = dictionary_english_;
  for (const auto& [number, phrase] : phrases_) english.emplace(number, phrase.english);
  for (const auto& [number, wording] : english) {
    const std::size_t first = wording.find_first_not_of(' ');
    // Blank wordings are left out, so a position in the list is not a phrase number: with 3 blank
    // and 5 worded, phrase 5 stands at index 0. If the card's own wording is blank, expected stays
    // npos and the answer is refused below.
    if (first == std::string::npos) continue;
    if (number == card_->phrase) expected = wordings.size();
    wordings.push_back(wording.substr(first));
  }
  // Opened once and kept for later answers; after a failure the pointer is still null, so the next
  // spoken answer tries again.
  if (!recognizer_) {
    recognizer_ =
        open_recognizer_
            ? open_recognizer_(&problem)
            : OpenSpeechRecognizer(RecognizerModelFolder(settings::ProcessEnvironment()), &problem);
    if (!recognizer_) return {ErrorLine("hearing is unavailable: " + problem)};
  }
  // Rebuilt only when the list of wordings differs from the one in use. The list is moved away
  // here, so later lines must read hearing_->wordings(), as they do.
  if (!hearing_ || hearing_->wordings() != wordings) {
    hearing_ = learning::PhraseHearing::Make(*recognizer_, std::move(wordings), &problem);
    if (!hearing_) return {ErrorLine("hearing is unavailable: " + problem)};
  }
  if (expected == std::string::npos || !hearing_->CanHear(expected)) {
    return {ErrorLine("phrase " + std::to_string(card_->phrase) +
                      " cannot be checked by ear: the recogniser cannot say all of its words")};
  }
  const std::vector<std::string> variants = history_.Variants(*card_);
  const std::optional<learning::SpokenVerdict> verdict =
      hearing_->Hear(*samples, expected, &problem, variants);
  if (!verdict) return {ErrorLine("the spoken answer cannot be heard: " + problem)};
  // When no wording was heard, an empty answer still goes through the check and can be graded;
  // "heard" is then null.
  answer_ = verdict->heard ? hearing_->wordings()[*verdict->heard] : std::string();
  spoken_ = true;
  return CheckLine({{"heard", verdict->heard ? json(Cp866ToUtf8(answer_)) : json(nullptr)},
                    {"matched", verdict->matched}});
}

// Needs card_, answer_ and spoken_ already set by the caller. The fields in extra stay in the
// result, next to those of the check.
std::vector<std::string> ProtocolSitting::CheckLine(json extra) {
  const SittingPhrase& phrase = phrases_.at(card_->phrase);
  const bool to_english = card_->direction == Direction::kRussianToEnglish;
  const std::string& wording = to_english ? phrase.english : phrase.russian;
  const std::vector<std::string> variants = history_.Variants(*card_);
  const learning::AnswerCheck check = learning::CheckAnswer(answer_, wording, variants);
  const auto due = queue_->DueDays(*card_, Now());
  json days = json::object();
  for (int grade = 1; grade <= 4; ++grade) {
    // Grades run from 1 to 4 and the array from 0, so grade 3 takes due[2].
    days[std::to_string(grade)] = FormatLocalDay(due[static_cast<std::size_t>(grade - 1)]);
  }
  json ignored = json::array();
  for (const std::string& note : check.notes) ignored.push_back(Cp866ToUtf8(note));
  // Set only after the history and the queue have been asked: if one of them throws a
  // HistoryError, the card goes on waiting for its answer.
  awaiting_ = Awaiting::kGrade;
  json result = std::move(extra);
  result["wording"] = Cp866ToUtf8(wording);
  result["proposed"] = static_cast<int>(check.proposed);
  result["ignored"] = ignored;
  result["due"] = days;
  if (check.variant) result["variant"] = Cp866ToUtf8(variants[*check.variant]);
  return {Line({{"check", result}})};
}

std::vector<std::string> ProtocolSitting::GradeCard(int grade) {
  const std::int64_t duration_ms =
      std::clamp<std::int64_t>((Now() - shown_at_) * 1000, 0, kMaxDurationMs);
  const SittingPhrase& phrase = phrases_.at(card_->phrase);
  const learning::PhraseWording asked{card_->phrase, phrase.english, phrase.russian};
  // Recorded before NextCard() replaces card_. If the write throws, awaiting_ is still kGrade and
  // the same grade can be sent again.
  queue_->Grade(*card_, Now(), static_cast<learning::Grade>(grade), answer_,
                static_cast<int>(duration_ms), &asked, spoken_);
  return NextCard();
}

std::vector<std::string> ProtocolSitting::Undo() {
  const std::optional<learning::ReviewEntry> undone = queue_->Undo();
  if (!undone) return {ErrorLine("nothing to undo")};
  std::vector<std::string> lines = {
      Line({{"undone",
             {{"phrase", undone->key.phrase},
              {"direction", std::string(learning::DirectionName(undone->key.direction))},
              {"grade", static_cast<int>(undone->grade)}}}})};
  // NextCard() sets awaiting_ back to kAnswer, so an answer checked but not yet graded is dropped
  // by an undo.
  for (std::string& line : NextCard()) lines.push_back(std::move(line));
  return lines;
}

// The checked answer kept as an accepted variant of the card, as the screen's "Запомнить
// ответ как верный?" does; the grade is still to come.
std::vector<std::string> ProtocolSitting::Accept() {
  if (awaiting_ != Awaiting::kGrade) return {ErrorLine("no checked answer to accept")};
  // The wording heard is a phrase of the dictionary, not a way of saying this one.
  if (spoken_) return {ErrorLine("a spoken answer is not kept as a variant")};
  if (answer_.find_first_not_of(' ') == std::string::npos) {
    return {ErrorLine("an empty answer is not kept")};
  }
  // awaiting_ stays at kGrade and the check is not repeated, so the proposed grade already sent
  // stands.
  queue_->KeepVariant(*card_, answer_);
  return {Line({{"accepted", Cp866ToUtf8(answer_)}})};
}

std::vector<std::string> ProtocolSitting::Suspend() {
  if (awaiting_ != Awaiting::kAnswer && awaiting_ != Awaiting::kGrade) {
    return {ErrorLine("no card is shown to suspend")};
  }
  queue_->Suspend(*card_, Now());
  // This line is built before NextCard(), which overwrites card_ with the card that follows.
  std::vector<std::string> lines = {
      Line({{"suspended",
             {{"phrase", card_->phrase},
              {"direction", std::string(learning::DirectionName(card_->direction))}}}})};
  for (std::string& line : NextCard()) lines.push_back(std::move(line));
  return lines;
}

std::vector<std::string> ProtocolSitting::MoveClock(const std::string& text) {
  if (!clock_movable_) return {ErrorLine("now is taken only while VESKA_NOW sets the clock")};
  const std::optional<LocalDateTime> when = ParseLocalDateTime(text);
  if (!when) return {ErrorLine("now is a local time like 2027-01-05T09:00")};
  if (!InSetTimeRange(*when)) return {ErrorLine(std::string("now is within ") + kSetTimeRange)};
  const std::int64_t target = LocalSeconds(*when);
  if (target < Now()) return {ErrorLine("the clock only moves forward")};
  // Compared before shift_ changes, since Now() includes it. Moving from 23:50 to 09:00 the next
  // morning adds 33,000 seconds. Within one day the queue is kept and only asked for its next
  // card; the present time itself is accepted.
  const bool new_day = LocalDay(target) != LocalDay(Now());
  shift_ += target - Now();
  if (new_day) OpenSitting();
  return NextCard();
}

// The settings a learner sets, each with its value (a number where it is one) and where
// it comes from.
std::string ProtocolSitting::SettingsLine() const {
  const settings::EffectiveSettings effective = LearnerSettings();
  json result = json::object();
  for (const settings::SettingInfo& setting : settings::ReviewSettingInfos()) {
    if (!setting.learners) continue;
    const std::string text = effective.Text(setting.name);
    // Text made of digits alone goes out as a number, so "80" becomes 80 while "auto" stays text.
    const bool number = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    const settings::SettingSource source = effective.SourceOf(setting.name);
    json entry = {{"value", number ? json(std::stoi(text)) : json(text)},
                  {"from", std::string(settings::SourceName(source))}};
    if (source == settings::SettingSource::kEnvironment) {
      entry["variable"] = std::string(setting.variable);
    }
    result[std::string(setting.name)] = entry;
  }
  return Line({{"settings", result}});
}

// Checks every value first: one refused keeps none of them.
std::vector<std::string> ProtocolSitting::Settings(const json& changes) {
  // An entry without a value means that the learner's own setting is to be removed, as null asks.
  std::map<std::string, std::optional<std::string>> checked;
  for (const auto& [name, value] : changes.items()) {
    const settings::SettingInfo* setting = settings::FindSetting(name);
    if (setting == nullptr || !setting->learners) {
      return {ErrorLine("unknown setting " + name +
                        "; a learner sets reviews_per_day, new_cards_per_day, repeat_failed, "
                        "speech, speech_voice and speech_rate")};
    }
    if (start_.SourceOf(name) == settings::SettingSource::kEnvironment) {
      return {ErrorLine(name + " is set by " + std::string(setting->variable) +
                        ", which wins over the learner's own")};
    }
    if (value.is_null()) {
      checked[name] = std::nullopt;
      continue;
    }
    // Settings are checked as text, so 50 and "50" are the same, and true and false become "on"
    // and "off".
    std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    if (value.is_boolean()) text = value.get<bool>() ? "on" : "off";
    const std::optional<std::string> normal = settings::CheckSetting(*setting, text);
    if (!normal) return {ErrorLine(name + " is " + std::string(setting->range))};
    checked[name] = *normal;
  }
  std::vector<std::string> lines;
  // An empty object changes nothing and only gets the settings line, so it does not make the queue
  // start again.
  if (!checked.empty()) {
    history_.SetLearnerSettings(learner_, checked);
    new_settings_ = true;
  }
  lines.push_back(SettingsLine());
  // Past the cards of the day (a goal raised, new cards allowed) the sitting goes on.
  if (new_settings_ && (awaiting_ == Awaiting::kMore || awaiting_ == Awaiting::kNothing)) {
    for (std::string& line : NextCard()) lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> ProtocolSitting::End() {
  // Nothing is said when the sitting never opened or its "done" has already gone out. Otherwise
  // awaiting_ is closed first, so a second call gives no lines.
  if (!queue_ || awaiting_ == Awaiting::kNothing || awaiting_ == Awaiting::kMore) return {};
  awaiting_ = Awaiting::kNothing;
  return Done("end");
}

}  // namespace veska::tools
