// PRO_UPD (module TALMO04): the phrase form. Adds, changes or deletes one phrase of PHRASE: its
// number, the two halves of the English and of the Russian wording, and its affect code chosen from
// the 80 coded affects printed on the form.
#include "procedures/phrase_form.h"

#include <array>
#include <string>

#include "patterns/form.h"
#include "platform/cp866.h"
#include "procedures/review.h"
#include "procedures/text_runs.h"
#include "screen/fields.h"

namespace veska {

namespace {

// Positions in the vars list of PRO_UPD, which has to keep this same order.
enum Var : VarId { kNumber, kEnglish1, kEnglish2, kRussian1, kRussian2, kAffect };
constexpr int kMessageLine = 1;

// The affect names beside the codes 01-80, as the form prints them.
constexpr std::array<const char*, 80> kAffectNames = {
    "БЕЗ ЭМОЦИЙ",     "радость, удача", "восхищение",     "почтение",        "любовь",
    "ласка",          "дружба",         "удивление",      "одобрение",       "похвала",
    "комплимент",     "шутка",          "пожелания",      "благодарности",   "желания",
    "намерения",      "предложения",    "соглашение",     "настойчивость",   "равнодушие",
    "удовлетворение", "констатация",    "невозмутимость", "вопросы",         "пояснения",
    "проступок",      "ложь",           "оправдания",     "уверения",        "клятва",
    "извинения",      "покаяние",       "назидание",      "укоризна",        "совет",
    "рекомендация",   "предсказания",   "внимание",       "предостережения", "досада",
    "скука",          "раздражение",    "отвращение",     "оценки",          "сомнение",
    "отвергание",     "упрек, ссора",   "недоверие",      "разочарование",   "примирение",
    "нетерпение",     "неизбежность",   "уступка",        "просьба",         "обещания",
    "команда",        "требование",     "беспокойство",   "испуг",           "жалоба",
    "отчаяние",       "понимание",      "утешение",       "поддержка",       "ободрение",
    "метафоры",       "возгласы",       "реплики",        "отказ",           "обзывки",
    "сарказм",        "протест",        "одергивание",    "презрение",       "оскорбление",
    "негодование",    "ярость",         "проклятие",      "ненависть",       "угрозы"};

// Item n (1-80) of the affect menu: lines 5-24, one column per twenty codes.
int AffectLine(int n) { return 5 + (n - 1) % 20; }
int AffectColumn(int n) {
  constexpr std::array<int, 4> kColumns = {3, 23, 46, 66};
  return kColumns[static_cast<std::size_t>((n - 1) / 20)];
}

// A frame line: its two edges, the cells between them transparent.
std::string Edges(std::string_view left, std::string_view right) {
  return Cp(left) + std::string(78, '\0') + Cp(right);
}

// Entry fields are numbered by their order here, and PRO_UPD refers to them by number:
// pass-through 1, phrase number 2, English halves 3 and 4, Russian halves 5 and 6, affect menu 7,
// closing pass-through 8, pause 9. The 80 menu items take no numbers of their own.
ScreenDesc MakeScreen() {
  const Colour frame = Attr(0x31);
  const Colour black = Attr(0x30);
  ScreenDesc d = WholeScreen(0x30);
  std::vector<Item>& it = d.items;
  // The pieces add up to 80 cells: 29, then 23 transparent ones, then 28. The gap matches the 23
  // letters of the title placed at column 30, and the blanks in columns 9 to 15 leave room for the
  // number entry at column 10.
  it.push_back(Text(1, 1,
                    Cp("╔" + Rep("═", 6) + "╣       ╠" + Rep("═", 11) + "╣ ") +
                        std::string(23, '\0') + Cp(" ╠" + Rep("═", 25) + "╗"),
                    frame));
  it.push_back(Text(1, 30, Cp("Изменение набора узусов"), black));
  it.push_back(Repeat(2, 1, 1, 0, 1));
  it.push_back(Text(2, 1, Edges("║", "║"), frame));
  it.push_back(Text(2, 2, Cp("English:"), black));
  it.push_back(Text(3, 2, Cp("Русский"), black));
  it.push_back(Text(3, 9, ":", black));
  // Here the transparent gap is 27 cells from column 29, the length and place of the heading
  // below.
  it.push_back(
      Text(4, 1,
           Cp("╠" + Rep("═", 22) + "     ") + std::string(27, '\0') + Cp("  " + Rep("═", 22) + "╣"),
           frame));
  it.push_back(Text(4, 29, Cp("ЭМОЦИОНАЛЬНАЯ ОКРАСКА ФРАЗЫ"), black));
  it.push_back(Repeat(20, 1, 1, 0, 1));
  it.push_back(Text(5, 1, Edges("║", "║"), frame));
  // Each name stands three columns right of its code, which leaves two digits and a space. The
  // names are texts, not part of the menu items, so both loops have to use the same position
  // functions.
  for (int n = 1; n <= 80; ++n) {
    it.push_back(Text(AffectLine(n), AffectColumn(n) + 3,
                      Cp(kAffectNames[static_cast<std::size_t>(n - 1)]), ScreenColour()));
  }
  // The 30 transparent cells from column 26 are the place of the message display, which has the
  // same start and width.
  it.push_back(Text(
      25, 1, Cp("╚" + Rep("═", 22) + "╣ ") + std::string(30, '\0') + Cp(" ╠" + Rep("═", 22) + "╝"),
      frame));
  it.push_back(Paint(2, 10, 1, 36, Attr(0x74)));
  it.push_back(Paint(3, 10, 1, 36, Attr(0x70)));
  it.push_back(Paint(4, 26, 1, 1, Attr(0x1b)));
  it.push_back(Paint(25, 26, 1, 1, Attr(0x1b)));
  it.push_back(DisplayText(25, 26, 30, kMessageLine, ScreenColour().Bright()));

  it.push_back(PassThrough(25, 56));
  it.push_back(Entry(1, 10, NumberPicture(), kNumber, ScreenColour(), Reverse(), kRequired));
  it.push_back(Entry(2, 10, TextPicture(35), kEnglish1, ScreenColour(), Reverse(),
                     kLeftJustified | kMovesOnPastEnd));
  it.push_back(
      Entry(2, 45, TextPicture(35), kEnglish2, ScreenColour(), Reverse(), kMovesOnPastEnd));
  it.push_back(Entry(3, 10, TextPicture(35), kRussian1, ScreenColour(), Reverse(),
                     kLeftJustified | kMovesOnPastEnd));
  it.push_back(
      Entry(3, 45, TextPicture(35), kRussian2, ScreenColour(), Reverse(), kMovesOnPastEnd));
  Item menu = Menu(TextPicture(2), kAffect, ScreenColour(), Reverse(), 0, 4, 26);
  // Has to agree with the loop below, which appends exactly 80 items.
  menu.menu_items = 80;
  it.push_back(menu);
  for (int n = 1; n <= 80; ++n) {
    // The item's value is the code itself as two digits, with a leading zero: 7 becomes "07" and
    // 80 becomes "80". The third byte ends the string.
    const char value[3] = {static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10), '\0'};
    it.push_back(MenuItem(AffectLine(n), AffectColumn(n), value, ScreenColour(), Reverse()));
  }
  it.push_back(PassThrough(24, 68));
  it.push_back(Pause(24, 68));
  return d;
}

const ScreenDesc& ProUpdScreen() {
  static const ScreenDesc screen = MakeScreen();
  return screen;
}

}  // namespace

void PRO_UPD(Program& program) {
  FormParams params;
  params.screen = &ProUpdScreen();
  params.file = ListFile::kPhrase;
  params.file_label = "PHRASE";
  // These three are field numbers from MakeScreen: the pass-through after the menu, the pause, and
  // the phrase number. Adding or moving a field there means renumbering here.
  params.closing_field = 8;
  params.confirmation_field = 9;
  params.check_field = 2;
  // The same key by which PROSMOTR lists the phrases in number order.
  params.check_key = kKeyKL;
  params.message_display = kMessageLine;
  // Only action 3, the deletion, needs a follow-up. The number is taken from the PHR buffer, so
  // the buffer must still hold the deleted phrase when this runs.
  params.after_write = [](Program& p, std::int16_t action) {
    if (action == 3) RetireDeletedPhrase(p, ParseNumber(p.PHR.NUMBER()));
  };
  PhraseFields phr = program.PHR;
  // The order follows Var, not the field names: PHR_RUSS1 and PHR_RUSS2 go to the line labelled
  // English, PHR_ENGL1 and PHR_ENGL2 to the Russian one. The exercises and the phrase list use the
  // fields the same way round, so "correcting" the order here would swap the wordings.
  Variables vars = {phr.NUMBER(),    phr.PHR_RUSS1(), phr.PHR_RUSS2(),
                    phr.PHR_ENGL1(), phr.PHR_ENGL2(), phr.R_PROKL()};
  RunForm(program, params, std::move(vars));
}

}  // namespace veska
