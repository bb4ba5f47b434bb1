#include "procedures/review_settings_window.h"

#include <algorithm>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/settings.h"
#include "procedures/text_runs.h"
#include "screen/fields.h"
#include "storage/records.h"

namespace veska {

namespace {

using settings::SettingSource;

constexpr std::uint8_t kWindow = 0x1b;  // light cyan on blue, as the review
constexpr std::uint8_t kValue = 0x1f;   // white on blue
constexpr std::uint8_t kKey = 0x1e;     // yellow on blue
constexpr std::uint8_t kBar = 0x30;     // black on cyan
constexpr std::uint8_t kEntry = 0x0f;   // white on black

// The window's place on the screen and its rows.
constexpr int kTop = 6;
constexpr int kLeft = 3;
constexpr int kLines = 13;
constexpr int kColumns = 76;
constexpr int kFirstRow = 3;  // inside the window
constexpr int kRowColumn = 3;
constexpr int kRowWidth = kColumns - 4;
constexpr int kLabelWidth = 32;
constexpr int kValueWidth = 12;
constexpr int kMessageLine = 10;

enum Display : int { kRowDisplay = 1, kMessageDisplay };
enum KeyRow : std::size_t { kEdit, kGiveBack, kKeep, kClose };

// The learner seat's link to a pupil of the class, kept among the learner's settings as
// veska-data class link keeps it: the pupil's name and the seat's device id.
constexpr std::string_view kPupilSetting = learning::kClassPupilSetting;

// A row: its setting, its label and the width of its value's prompt (0: the row toggles
// through `choices`).
struct Row {
  std::string_view name;
  std::string_view label;
  int width;
  std::vector<std::string_view> choices;
};

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"reviews_per_day", "Цель дня, ответов", 5, {}},
      {"new_cards_per_day", "Новых карточек в день", 4, {}},
      {"repeat_failed", "Забытая карточка снова в сеансе", 0, {"off", "on"}},
      {"speech", "Произношение", 0, {"auto", "on", "off"}},
      {"speech_voice", "Голос espeak-ng", 20, {}},
      {"speech_rate", "Скорость речи, слов в минуту", 3, {}},
      // Only with a class link (Program::class_sender); the last row.
      {kPupilSetting, "Ученик в классе (имя)", 30, {}},
  };
  return rows;
}

bool IsPupilRow(const Row& row) { return row.name == kPupilSetting; }

std::string Padded(std::string_view utf8, int width) {
  std::string text = Cp(utf8);
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

const ScreenDesc& SettingsScreen() {
  static const ScreenDesc desc = [] {
    ScreenDesc d;
    d.lines = kLines;
    d.columns = kColumns;
    d.position = ScreenPosition{kTop, kLeft};
    d.colour = kWindow;
    AppendTitledFrame(d.items, kLines, kColumns, "Настройки", kWindow, kValue);
    d.items.push_back(Repeat(static_cast<int>(Rows().size()), 1, 1, 0, 1));
    d.items.push_back(DisplayText(kFirstRow, kRowColumn, kRowWidth, kRowDisplay, Attr(kValue)));
    d.items.push_back(
        DisplayText(kMessageLine, kRowColumn, kRowWidth, kMessageDisplay, Attr(kKey)));
    AppendRuns(d.items, kLines - 1, 3,
               {{"Enter", kKey},
                {"-изменить  ", kValue},
                {"Del", kKey},
                {"-как в veska.conf  ", kValue},
                {"F10", kKey},
                {"-сохранить  ", kValue},
                {"Esc", kKey},
                {"-не сохранять", kValue}});
    return d;
  }();
  return desc;
}

// The prompt of a row's value over the row, its entry where the value stands: field 1
// passes through, field 2 is the value.
ScreenDesc ValuePrompt(int row, int width) {
  const int columns = std::max(width + 6, 16);
  ScreenDesc d;
  d.lines = 3;
  d.columns = columns;
  d.position = ScreenPosition{kTop + kFirstRow - 2 + row, kLeft + kRowColumn - 4 + kLabelWidth};
  d.colour = kWindow;
  AppendTitledFrame(d.items, 3, columns, "Значение", kWindow, kValue);
  d.items.push_back(PassThrough(2, 3));
  d.items.push_back(Entry(2, 4, TextPicture(width), 0, Attr(kValue), Selected(kEntry)));
  return d;
}

// Runs the prompt; false when it is left with Esc or Ctrl-Esc.
bool Ask(Screen& s, const ScreenDesc& desc, std::span<std::uint8_t> value) {
  constexpr int kValueField = 2;
  Window window = s.Open(desc, {value});
  for (;;) {
    s.Alert();
    s.Alert(key::kCtrlEsc);
    s.Alert(key::kCtrlEnter);
    s.FieldInput();
    const key::Code code = s.LastKey();
    const int field = s.CurrentField();
    if (code == key::kCtrlEsc) return false;
    if (code == key::kCtrlEnter) {
      s.CopyToVariables(kValueField, kValueField);
      return true;
    }
    if (field == kValueField) return true;
    if (field == 1 && code == key::kEsc) return false;
  }
}

std::string_view SourceNote(SettingSource source) {
  switch (source) {
    case SettingSource::kFile:
      return "из veska.conf";
    case SettingSource::kLearner:
      return "ученика";
    case SettingSource::kEnvironment:
    case SettingSource::kDefault:
      break;
  }
  return "по умолчанию";
}

class SettingsWindow {
 public:
  SettingsWindow(Program& program, learning::ReviewHistory& history, int learner)
      : program_(program),
        s_(program.screen),
        history_(history),
        learner_(learner),
        stored_(history.LearnerSettings(learner)) {}

  bool Run() {
    Window window = s_.Open(SettingsScreen());
    s_.HideCursor();
    SetKeyHelp(s_, Cp("Настройки"), ReviewSettingsKeys());
    const KeyTable& keys = ReviewSettingsKeys();
    const int rows = RowCount();
    int bar = 0;
    for (;;) {
      Draw(bar);
      const key::Code code = s_.ReadKey();
      if (Lists(keys[kClose], code)) return false;
      if (Lists(keys[kKeep], code)) {
        if (changes_.empty()) return false;
        if (!LinkDevice()) continue;
        history_.SetLearnerSettings(learner_, changes_);
        return true;
      }
      if (Lists(keys[kEdit], code) || Lists(keys[kGiveBack], code)) {
        Message("");
        const Row& row = Rows()[static_cast<std::size_t>(bar)];
        if (!Refused(row)) {
          if (code == key::kDel) {
            Change(row, std::nullopt);
          } else if (IsPupilRow(row)) {
            EditPupil(bar, row);
          } else {
            Edit(bar, row);
          }
        }
      } else if (code == key::kUp || code == key::kDown) {
        bar = (bar + (code == key::kDown ? 1 : rows - 1)) % rows;
      } else if (code == key::kHome || code == key::kPgUp) {
        bar = 0;
      } else if (code == key::kEnd || code == key::kPgDn) {
        bar = rows - 1;
      } else {
        s_.Beep();
      }
    }
  }

 private:
  void Message(std::string_view utf8) { s_.WriteDisplay(kMessageDisplay, Cp(utf8)); }
  void Refuse(std::string_view utf8) {
    s_.Beep();
    Message(utf8);
  }

  // The settings as they would be with the changes kept.
  settings::EffectiveSettings Preview() const {
    std::map<std::string, std::string> values = stored_;
    for (const auto& [name, value] : changes_) {
      if (value) {
        values[name] = *value;
      } else {
        values.erase(name);
      }
    }
    return settings::WithLearnerValues(program_.start_settings, values);
  }

  // The settings' rows, and the pupil's when the program has a class link.
  int RowCount() const {
    return static_cast<int>(Rows().size()) - (program_.class_sender == nullptr ? 1 : 0);
  }

  // A setting the environment gives is not the window's to change.
  bool Refused(const Row& row) {
    if (IsPupilRow(row)) return false;
    if (program_.start_settings.SourceOf(row.name) != SettingSource::kEnvironment) return false;
    const settings::SettingInfo& setting = *settings::FindSetting(row.name);
    Refuse("Задано " + std::string(setting.variable) + "=" +
           program_.start_settings.Text(row.name) + ", здесь не меняется");
    return true;
  }

  // The learner's own value of the row becomes `value` (nullopt: none); a change back to
  // what is stored is no change.
  void Change(const Row& row, std::optional<std::string> value) {
    const std::string name(row.name);
    const auto stored = stored_.find(name);
    const bool same =
        value ? stored != stored_.end() && stored->second == *value : stored == stored_.end();
    if (same) {
      changes_.erase(name);
    } else {
      changes_[name] = std::move(value);
    }
  }

  void Edit(int bar, const Row& row) {
    const std::string current = Preview().Text(row.name);
    if (row.width == 0) {
      const auto at = std::find(row.choices.begin(), row.choices.end(), current);
      const auto next =
          at == row.choices.end() || at + 1 == row.choices.end() ? row.choices.begin() : at + 1;
      Change(row, std::string(*next));
      return;
    }
    const settings::SettingInfo& setting = *settings::FindSetting(row.name);
    std::string typed = current;
    for (;;) {
      std::vector<std::uint8_t> value(static_cast<std::size_t>(row.width), ' ');
      storage::AssignText(value, Utf8ToCp866(typed).value_or(""));
      if (!Ask(s_, ValuePrompt(bar, row.width), value)) return;
      typed = Cp866ToUtf8(storage::TrimRight(
          std::string_view(reinterpret_cast<const char*>(value.data()), value.size())));
      if (const std::optional<std::string> checked = settings::CheckSetting(setting, typed)) {
        Change(row, *checked);
        return;
      }
      Draw(bar);
      Refuse(std::string(row.label) + ": " + std::string(setting.range_ru));
    }
  }

  // The pupil the seat is linked to with the changes kept; empty when none.
  std::string Pupil() const {
    const std::string name(kPupilSetting);
    if (const auto changed = changes_.find(name); changed != changes_.end()) {
      return changed->second.value_or("");
    }
    const auto stored = stored_.find(name);
    return stored == stored_.end() ? std::string() : stored->second;
  }

  // The pupil's name (empty: the seat is linked to no pupil); asked as a setting's value,
  // without a range.
  void EditPupil(int bar, const Row& row) {
    std::vector<std::uint8_t> value(static_cast<std::size_t>(row.width), ' ');
    storage::AssignText(value, Utf8ToCp866Marked(Pupil()));
    if (!Ask(s_, ValuePrompt(bar, row.width), value)) return;
    const std::string typed = Cp866ToUtf8(storage::TrimRight(
        std::string_view(reinterpret_cast<const char*>(value.data()), value.size())));
    const std::size_t start = typed.find_first_not_of(' ');
    if (start == std::string::npos) {
      Change(row, std::nullopt);
    } else {
      Change(row, typed.substr(start));
    }
  }

  // With a changed pupil the seat's device id changes too: a fresh one for another pupil
  // (the server learns of it at the next send), the one it had when linked again to the
  // same pupil; unlinked, the seat keeps it. False after saying that no id could be made.
  bool LinkDevice() {
    const auto changed = changes_.find(std::string(kPupilSetting));
    if (changed == changes_.end()) return true;
    const std::optional<learning::ClassLinkChanges> link = learning::ClassLinkChangesFor(
        stored_, changed->second.value_or(""), settings::RandomDeviceId);
    if (!link) {
      Refuse("Нет случайных чисел (/dev/urandom) для номера устройства");
      return false;
    }
    for (const auto& [name, value] : *link) changes_[name] = value;
    return true;
  }

  std::string PupilRowText(const Row& row) const {
    const std::string pupil = Pupil();
    const bool changed = changes_.count(std::string(row.name)) != 0;
    std::string name = Utf8ToCp866Marked(pupil);
    name.resize(static_cast<std::size_t>(row.width + 1), ' ');
    const std::string_view note = changed ? "изменено" : pupil.empty() ? "не связан" : "связан";
    return Padded(row.label, kLabelWidth) + name + Cp(note);
  }

  std::string SettingRowText(const Row& row, const settings::EffectiveSettings& preview) const {
    const SettingSource source = preview.SourceOf(row.name);
    std::string note(SourceNote(source));
    if (source == SettingSource::kEnvironment) {
      note = "задано " + std::string(settings::FindSetting(row.name)->variable);
    } else if (changes_.count(std::string(row.name)) != 0) {
      note = "изменено";
    }
    return Padded(row.label, kLabelWidth) + Padded(preview.Text(row.name), kValueWidth) + Cp(note);
  }

  void Draw(int bar) {
    const settings::EffectiveSettings preview = Preview();
    for (int k = 0; k < RowCount(); ++k) {
      const Row& row = Rows()[static_cast<std::size_t>(k)];
      std::string text = IsPupilRow(row) ? PupilRowText(row) : SettingRowText(row, preview);
      text.resize(std::min<std::size_t>(text.size(), kRowWidth));
      s_.WriteDisplay(kRowDisplay, text, k + 1);
      s_.Recolour(kTop + kFirstRow - 1 + k, kLeft + kRowColumn - 1, 1, kRowWidth,
                  k == bar ? kBar : kValue);
    }
  }

  Program& program_;
  Screen& s_;
  learning::ReviewHistory& history_;
  int learner_;
  std::map<std::string, std::string> stored_;  // the learner's values in the database
  std::map<std::string, std::optional<std::string>> changes_;
};

}  // namespace

const KeyTable& ReviewSettingsKeys() {
  static const KeyTable keys = {
      {{key::kEnter}, "Enter", Cp("изменить значение (on, off, auto - сменить)")},
      {{key::kDel}, "Del", Cp("значение не своё: из veska.conf или по умолчанию")},
      {{key::F(10), key::kCtrlEnter}, "F10", Cp("сохранить для ученика и закрыть")},
      {{key::kEsc, key::kCtrlEsc, key::F(9)}, "Esc", Cp("закрыть, не сохраняя")},
      {{key::kUp, key::kDown, key::kPgUp, key::kPgDn, key::kHome, key::kEnd},
       Cp("↑↓ PgUp PgDn"),
       Cp("выбрать строку")},
      HelpKey(),
  };
  return keys;
}

std::string RefusalNote(const std::vector<settings::RefusedSetting>& refused) {
  if (refused.empty()) return "";
  const settings::RefusedSetting& first = refused.front();
  std::string given = std::string(first.setting->name) + "=" + first.value;
  if (first.source == SettingSource::kEnvironment) {
    given = std::string(first.setting->variable) + "=" + first.value;
  } else if (first.source == SettingSource::kFile) {
    given += " (veska.conf)";
  } else if (first.source == SettingSource::kLearner) {
    given += " (ученика)";
  }
  std::string note = "Не принято " + given + ": " + std::string(first.setting->range_ru);
  if (refused.size() > 1) note += " (и ещё " + std::to_string(refused.size() - 1) + ")";
  return Cp(note);
}

bool REVIEW_SETTINGS(Program& program, learning::ReviewHistory& history, int learner) {
  return SettingsWindow(program, history, learner).Run();
}

}  // namespace veska
