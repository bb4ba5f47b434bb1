// DIALOG (module TALMO07): the dialog exercise. The learner types an affect code from the catalogue
// on the screen; the list shows one phrase of that affect at a time, hidden in grey on grey except
// under the bar, in the order of PHR:AFFECT. F5 prints the phrase (PRN_DIAL); Ins, Enter and Del go
// to the phrase form PRO_UPD. F7 listens to the learner saying the phrase's English wording and
// says in a window of its own, over the catalogue, what was heard and whether it was the phrase.
#include "procedures/dialog.h"

#include <array>
#include <memory>

#include "patterns/browse.h"
#include "procedures/dialog_print.h"
#include "procedures/phrase_form.h"
#include "procedures/spoken_answer.h"
#include "procedures/text_runs.h"
#include "screen/fields.h"
#include "storage/wording.h"

namespace veska {

namespace {

constexpr std::uint8_t kWindow = 0x71;  // blue on light grey
constexpr std::uint8_t kK = 0x70;       // black on light grey
constexpr std::uint8_t kB = 0x71;       // blue, the window colour
constexpr std::uint8_t kR = 0x74;       // red
constexpr std::uint8_t kY = 0x7e;       // yellow
constexpr std::uint8_t kT = 0x7b;       // light cyan
constexpr std::uint8_t kDarkGrey = 0x78;
constexpr std::uint8_t kWhite = 0x7f;
constexpr std::uint8_t kHidden = 0x77;  // light grey on light grey
constexpr std::uint8_t kLocatorColour = 0x1b;

constexpr int kLocatorName = 1;

struct CatalogueEntry {
  const char* utf8;  // code, a space and the name
  std::uint8_t colour;
};

// Entries 01-80, twenty to a column.
constexpr std::array<CatalogueEntry, 80> kCatalogue = {{
    {"01 БЕЗ ЭМОЦИЙ", kK},    {"02 радость, удача", kY}, {"03 восхищение", kY},
    {"04 почтение", kB},      {"05 любовь", kY},         {"06 ласка", kB},
    {"07 дружба", kB},        {"08 удивление", kY},      {"09 одобрение", kB},
    {"10 похвала", kB},       {"11 комплимент", kB},     {"12 шутка", kY},
    {"13 пожелания", kT},     {"14 благодарности", kT},  {"15 желание", kT},
    {"16 намерение", kT},     {"17 предложение", kR},    {"18 согласие", kR},
    {"19 настойчивость", kR}, {"20 равнодушие", kK},     {"21 удовлетворение", kY},
    {"22 констатация", kK},   {"23 невозмутимость", kK}, {"24 вопросы", kB},
    {"25 пояснения", kK},     {"26 проступок", kR},      {"27 ложь", kR},
    {"28 оправдания", kY},    {"29 уверения", kY},       {"30 клятва", kY},
    {"31 извинение", kR},     {"32 покаяние", kY},       {"33 назидание", kB},
    {"34 укоризна", kB},      {"35 совет", kB},          {"36 рекомендация", kB},
    {"37 предсказания", kK},  {"38 внимание", kB},       {"39 предостережения", kY},
    {"40 досада", kR},        {"41 скука", kK},          {"42 раздражение", kR},
    {"43 отвращение", kR},    {"44 оценки", kY},         {"45 сомнение", kY},
    {"46 отвергание", kY},    {"47 упрек, ссора", kR},   {"48 недоверие", kY},
    {"49 разочарование", kK}, {"50 примирение", kB},     {"51 нетерпение", kR},
    {"52 неизбежность", kK},  {"53 уступка", kB},        {"54 просьба", kY},
    {"55 обещания", kB},      {"56 команда", kY},        {"57 требование", kR},
    {"58 беспокойство", kY},  {"59 испуг", kY},          {"60 жалоба", kK},
    {"61 отчаяние", kR},      {"62 понимание", kB},      {"63 утешение", kB},
    {"64 поддержка", kB},     {"65 ободрение", kB},      {"66 метафоры", kR},
    {"67 возгласы", kR},      {"68 реплики", kK},        {"69 отказ", kK},
    {"70 обзывки", kR},       {"71 сарказм", kR},        {"72 протест", kK},
    {"73 одергивание", kR},   {"74 презрение", kK},      {"75 оскорбление", kR},
    {"76 негодование", kR},   {"77 ярость", kR},         {"78 проклятия", kR},
    {"79 ненависть", kR},     {"80 угрозы", kR},
}};
constexpr std::array<int, 4> kCatalogueColumns = {3, 23, 45, 65};
constexpr int kDarkCodeEntry = 41;  // its code is dark grey, its name black

void AppendCatalogue(std::vector<Item>& items) {
  for (int n = 1; n <= 80; ++n) {
    const CatalogueEntry& e = kCatalogue[static_cast<std::size_t>(n - 1)];
    const int line = 5 + (n - 1) % 20;
    const int column = kCatalogueColumns[static_cast<std::size_t>((n - 1) / 20)];
    std::string text = Cp(e.utf8);
    if (n == kDarkCodeEntry) {
      items.push_back(Text(line, column, text.substr(0, 2), Attr(kDarkGrey)));
      items.push_back(Text(line, column + 2, text.substr(2), Attr(e.colour)));
    } else {
      items.push_back(Text(line, column, std::move(text), Attr(e.colour)));
    }
  }
}

const ScreenDesc& DialogScreen() {
  static const ScreenDesc desc = [] {
    ScreenDesc d = WholeScreen(kWindow);
    const Colour window = Attr(kWindow);
    auto& items = d.items;
    items = {
        Text(1, 1, Cp("╔") + Times("═", 24) + Cp("╣ "), window),
        Text(1, 28, Cp("ВЫБРАТЬ ЭМОЦИОНАЛЬНЫЙ ОТВЕТ"), Attr(kDarkGrey)),
        Text(1, 55, Cp(" ╠") + Times("═", 23) + Cp("╗"), window),
        Repeat(23, 1, 1, 0, 2),
        Text(2, 1, Cp("║"), window),
        Text(2, 80, Cp("║"), window),
        // The phrase area: its characters take the grey-on-grey of these cells.
        Paint(2, 2, 2, 4, Attr(kK)),
        Paint(2, 6, 2, 74, Attr(kHidden)),
        Paint(2, 41, 2, 3, Attr(kK)),
        Paint(2, 79, 2, 1, Attr(kK)),
        DisplayText(2, 3, 2, kLocatorName, Attr(kLocatorColour)),
        Text(3, 3, Cp("↑"), Attr(kR)),
        Text(4, 3, Cp("└─"), Attr(kR)),
        Text(4, 5, Cp(" напечатайте номер нужного Вам ответа из списка внизу, "), Attr(kDarkGrey)),
        Text(4, 60, Cp("Произносите !!!"), Attr(0xfb)),
    };
    AppendCatalogue(items);
    items.push_back(Text(25, 1, Cp("╚") + Times("═", 20) + Cp("╣ "), window));
    AppendRuns(items, 25, 24,
               {{"F1 ", kR},
                {"- помощь", kWhite},
                {"  ", kWindow},
                {"F5", kR},
                {" ", kK},
                {"- напечатать фразу", kWhite},
                {" ╠", kWindow}});
    items.push_back(Text(25, 60, Times("═", 20) + Cp("╝"), window));
    items.push_back(PassThrough(2, 5));
    items.push_back(PassThrough(2, 5));
    items.push_back(ListBar(2, 5, 2, 75));
    return d;
  }();
  return desc;
}

// The list of DIALOG: the affect order, a two-character locator on the affect code,
// F5 prints, the phrase form for Ins, Enter and Del.
BrowseParams DialogParams() {
  BrowseParams params;
  params.screen = &DialogScreen();
  params.file = ListFile::kPhrase;
  params.order_key = kKeyAFFECT;
  params.number_key = kKeyKL;  // new phrases are numbered on, whatever the order
  params.number = {phr::NUMBER, true};
  params.rows_per_page = 1;
  params.locator = {LocatorKind::kText, 2, kLocatorName, phr::R_PROKL};
  params.hot_key = key::kF5;
  params.hot_procedure = PRN_DIAL;
  params.hot_key_label = "F5";
  params.hot_key_action = Cp("напечатать фразу");
  params.help_title = Cp("Выбрать эмоциональный ответ");
  params.form = PRO_UPD;
  params.row_fields = {ShowField(0, 6, phr::PHR_RUSS1), ShowField(0, 44, phr::PHR_ENGL1),
                       ShowField(1, 6, phr::PHR_RUSS2), ShowField(1, 44, phr::PHR_ENGL2)};
  params.entry_fields = {phr::PHR_RUSS1, phr::PHR_ENGL1, phr::PHR_RUSS2, phr::PHR_ENGL2,
                         phr::R_PROKL};
  params.key_fields = {phr::R_PROKL};
  params.search_key = kListenKey;
  params.search_key_label = "F7";
  params.search_key_action = Cp("сказать фразу вслух: услышано ли то, что на экране");
  return params;
}

// The window of a spoken phrase, over the catalogue: while listening what to do, then what
// was heard on two lines (whether it is the phrase, and the wording heard) and the keys.
constexpr int kHeardTop = 10, kHeardLeft = 4, kHeardLines = 5, kHeardColumns = 74;
constexpr std::uint8_t kHeardWindow = 0x1b;  // light cyan on blue
constexpr std::uint8_t kHeardValue = 0x1f;   // white on blue
enum HeardDisplay : int { kHeardStatus = 1, kHeardWording, kHeardKeys };

const ScreenDesc& HeardScreen() {
  static const ScreenDesc desc = [] {
    ScreenDesc d;
    d.lines = kHeardLines;
    d.columns = kHeardColumns;
    d.position = ScreenPosition{kHeardTop, kHeardLeft};
    d.colour = kHeardWindow;
    const Colour window = Attr(kHeardWindow);
    d.items = {
        Text(1, 1, Cp("╔") + Times("═", kHeardColumns - 2) + Cp("╗"), window),
        Repeat(kHeardLines - 2, 1, 1, 0, 2),
        Text(2, 1, Cp("║"), window),
        Text(2, kHeardColumns, Cp("║"), window),
        Text(kHeardLines, 1, Cp("╚") + Times("═", kHeardColumns - 2) + Cp("╝"), window),
        DisplayText(2, 3, kHeardColumns - 4, kHeardStatus, window),
        DisplayText(3, 3, kHeardColumns - 4, kHeardWording, Attr(kHeardValue)),
        DisplayText(4, 3, kHeardColumns - 4, kHeardKeys, window),
    };
    return d;
  }();
  return desc;
}

// F7 on the bar's phrase: its English wording is heard against the dictionary's. The
// window stays until a key: Esc only closes it, any other key goes on to the list. A
// phrase without an English wording, or hearing said unavailable before, only beeps.
void HearPhrase(Browse& browse, SpokenAnswer& listening) {
  Program& program = browse.program();
  Screen& screen = program.screen;
  if (browse.entries().empty()) {
    screen.Beep();
    return;
  }
  const std::uint32_t record =
      browse.entries().at(static_cast<std::size_t>(browse.bar_row() - 1)).record;
  browse.file().GET(record);
  const long number = ParseNumber(program.PHR.NUMBER());
  const EnglishWordings english = ReadEnglishWordings(program);
  // The wordings were read through the file: the list shows its page again.
  browse.PageAtRecord(record);
  const std::size_t expected = english.IndexOf(number);
  if (expected == std::string::npos) {
    screen.Beep();
    return;
  }
  SpokenAnswer::Result heard;
  {
    Window window = screen.Open(HeardScreen());
    heard = listening.Listen(english.wordings, expected, {}, [&](std::string_view prompt) {
      screen.WriteDisplay(kHeardStatus, prompt);
    });
    if (heard.outcome == SpokenAnswer::Outcome::kCancelled ||
        (heard.outcome == SpokenAnswer::Outcome::kUnavailable && heard.notice.empty())) {
      if (heard.key == key::kCtrlEsc) screen.HoldKey(key::kCtrlEsc);
      if (heard.outcome == SpokenAnswer::Outcome::kUnavailable) screen.Beep();
      return;
    }
    if (heard.outcome == SpokenAnswer::Outcome::kHeard) {
      screen.WriteDisplay(kHeardStatus, Cp(!heard.verdict.heard ? "Услышано: ни одна фраза словаря"
                                           : heard.verdict.matched ? "Услышано (совпало):"
                                                                   : "Услышано (не совпало):"));
      screen.WriteDisplay(kHeardWording, heard.heard);
    } else {
      // Hearing unavailable is said once, without a beep; a phrase it cannot hear beeps.
      if (heard.outcome == SpokenAnswer::Outcome::kFailed) screen.Beep();
      screen.WriteDisplay(kHeardStatus, heard.notice);
    }
    screen.WriteDisplay(kHeardKeys, Cp("Esc - закрыть, другая клавиша - дальше"));
    screen.HideCursor();
    const key::Code code = screen.ReadKey();
    if (code != key::kEsc) screen.HoldKey(code);
  }
}

}  // namespace

void DIALOG(Program& program) {
  BrowseParams params = DialogParams();
  auto listening = std::make_shared<SpokenAnswer>(program);
  params.search = [listening](Browse& browse) { HearPhrase(browse, *listening); };
  RunBrowse(program, params);
}

KeyTable DialogKeys() { return BrowseKeys(DialogParams()); }

}  // namespace veska
