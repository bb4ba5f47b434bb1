// GAME (module TALMO05): the training menu. The user picks a learner number (1-5) and then one of
// the three exercises: Russian to English, the emotional dialog, English to Russian. F2, in the
// number menu or the final menu, opens that learner's review (REVIEW).
#include "procedures/training_menu.h"

#include <string>

#include "patterns/menu.h"
#include "platform/cp866.h"
#include "procedures/menu_calls.h"

namespace veska {

namespace {

constexpr VarId kLearnerNumb = 0;
constexpr VarId kChoice = 1;

constexpr int kNumberMenuField = 2;
constexpr int kPreMenuField = 3;
constexpr int kFinalMenuField = 4;

const ScreenDesc& GameScreen() {
  static const ScreenDesc desc = [] {
    const Colour kGrey = Attr(0x07), kCyanOnGrey = Attr(0x7b), kLightRed = Attr(0x0c),
                 kYellow = Attr(0x0e), kWhite = Attr(0x0f);
    ScreenDesc d;
    d.lines = 18;
    d.columns = 56;
    d.position = ScreenPosition{6, 13};
    d.colour = 0x07;
    d.items = {
        // clang-format off
        Text(1, 1, Cp("╔══════════════════════◄ ЗАНЯТИЯ ►═════════════════════╗"), kGrey),
        Text(3, 14, Cp("┌─────"), kGrey),
        Text(3, 20, Cp("Выберите Ваш номер"), kCyanOnGrey),
        Text(3, 38, Cp("─────┐"), kGrey),
        Text(4, 14, Cp("│"), kGrey),
        Text(4, 43, Cp("│"), kGrey),
        Text(5, 14, Cp("└─►"), kGrey),
        Text(5, 40, Cp("◄──┘"), kGrey),
        Text(6, 1, Cp("╟──────────────────────────────────────────────────────╢"), kGrey),
        Text(8, 15, Cp("┌─►──выразить мысль по-английский"), kGrey),
        Text(9, 15, Cp("│"), kGrey),
        Text(10, 7, Cp("┌────"), kGrey),
        Text(10, 14, Cp("─┘"), kGrey),
        Text(11, 7, Cp("│"), kGrey),
        Text(11, 10, Cp(" "), kCyanOnGrey),
        Text(11, 14, Cp("───►"), kGrey),
        Text(11, 18, Cp(" ПОДОБРАТЬ ЭМОЦИОНАЛЬНЫЙ ОТВЕТ"), kLightRed),
        Text(12, 7, Cp("└────"), kGrey),
        Text(12, 14, Cp("─┐"), kGrey),
        Text(13, 15, Cp("│"), kGrey),
        Text(14, 15, Cp("└─►─────ОСОЗНАТЬ АНГЛИЙСКУЮ ФРАЗУ"), kGrey),
        Text(17, 3, Cp("Esc"), kYellow),
        Text(17, 7, Cp("-"), kWhite),
        Text(17, 9, Cp("выход,"), kWhite),
        Text(17, 16, Cp("↓↑"), kYellow),
        Text(17, 19, Cp("-"), kWhite),
        Text(17, 21, Cp("переход,"), kWhite),
        Text(17, 30, Cp("Enter"), kYellow),
        Text(17, 36, Cp("-"), kWhite),
        Text(17, 38, Cp("вход,"), kWhite),
        Text(17, 44, Cp("F1"), kLightRed),
        Text(17, 47, Cp("-"), kGrey),
        Text(17, 49, Cp("помощь"), kWhite),
        Text(18, 1, Cp("╚══════════════════════════════════════════════════════╝"), kGrey),
        Repeat(4, 1, 1, 0, 2),
        Text(2, 1, Cp("║"), kGrey),
        Text(2, 56, Cp("║"), kGrey),
        Repeat(11, 1, 1, 0, 2),
        Text(7, 1, Cp("║"), kGrey),
        Text(7, 56, Cp("║"), kGrey),

        PassThrough(17, 49),
        // The number menu; its value shows at 11, 9.
        Menu(TextPicture(1), kLearnerNumb, Attr(0x74), Selected(0x77), kWrapping, 11, 9),
        MenuItem(5, 18, "1"),
        MenuItem(5, 23, "2"),
        MenuItem(5, 28, "3"),
        MenuItem(5, 33, "4"),
        MenuItem(5, 38, "5"),
        PassThrough(5, 39),
        Menu(NoPicture(), kChoice, Attr(0x00), Selected(0x0b), kWrapping),
        MenuItem(10, 12, Cp("-►"), Attr(0x00), Selected(0x0b)),  // выразить мысль
        MenuItem(11, 12, Cp("-►"), Attr(0x00), Selected(0x0b)),  // эмоциональный ответ
        MenuItem(12, 12, Cp("-►"), Attr(0x00), Selected(0x0b)),  // осознать фразу
        // clang-format on
    };
    return d;
  }();
  return desc;
}

// The value of the number menu's item under the bar when the menu ended, or empty.
std::string NumberUnderBar(Screen& screen) {
  const ScreenPosition bar = screen.ActivePosition();
  for (const MenuItemState& item : screen.field(kNumberMenuField).menu) {
    if (item.line == bar.line && item.column == bar.column) return item.value;
  }
  return {};
}

// F2: the review of the number under the bar (in the number menu) or the number chosen.
void OpenReview(Program& program, int field, const MenuCall& review) {
  if (field == kNumberMenuField) {
    if (const std::string number = NumberUnderBar(program.screen); !number.empty()) {
      program.LEARNER_NUMB.Assign(number);
      program.screen.DisplayField(kNumberMenuField);
    }
  }
  review(program);
}

// The keys of GAME besides the menu's: F2 opens the review.
std::vector<MenuKeyCall> GameKeyCalls(const GameCalls& calls) {
  return {{key::F(2), [&calls](Program& p, int field) { OpenReview(p, field, calls.review); }, "F2",
           Cp("повторение карточек ученика")}};
}

}  // namespace

void GAME(Program& program, const GameCalls& calls) {
  Variables vars(2);
  vars[kLearnerNumb] = program.LEARNER_NUMB.span();
  RunMenu(program, GameScreen(), std::move(vars),
          MenuFields{.pre_menu = kPreMenuField, .final_menu = kFinalMenuField, .choice = kChoice},
          {{calls.rus_eng_podg}, {calls.dialog}, {calls.eng_rus_podg}}, GameKeyCalls(calls),
          Cp("Занятия"));
}

void GAME(Program& program) { GAME(program, GameCalls{}); }

KeyTable GameKeys() {
  static const GameCalls none;
  return MenuKeys(GameKeyCalls(none));
}

}  // namespace veska
