// ENG_RUS_PODG (module TALMO08): the English-to-Russian exercise. One phrase at a time in number
// order, its English wording shown; Enter opens E_R_P_UPD with the Russian wording for four seconds
// and then jumps to a phrase drawn at random.
#include "procedures/english_russian_list.h"

#include "patterns/training.h"
#include "procedures/english_russian_answer.h"
#include "procedures/text_runs.h"

namespace veska {

namespace {

constexpr std::uint8_t kWindow = 0x0a;  // light green on black
constexpr std::uint8_t kTitle = 0x0f;
constexpr std::uint8_t kHiddenDigit = 0x00;  // black on black: readable only under the bar
constexpr std::uint8_t kK = 0x60;            // black on brown
constexpr std::uint8_t kT = 0x6b;            // light cyan on brown
constexpr std::uint8_t kY = 0x6e;            // yellow on brown
constexpr std::uint8_t kLuck = 0x69;         // light blue on brown

const ScreenDesc& EngRusScreen() {
  static const ScreenDesc desc = [] {
    ScreenDesc d = WholeScreen(kWindow);
    const Colour window = Attr(kWindow);
    auto& items = d.items;
    items = {
        Text(1, 1, Cp("╔") + Times("═", 26) + Cp("╣"), window),
        Text(1, 29, Cp("Осознать английскую фразу"), Attr(kTitle)),
        Text(1, 54, Cp("╠") + Times("═", 25) + Cp("╗"), window),
        Repeat(3, 1, 1, 0, 2),
        Text(2, 1, Cp("║"), window),
        Text(2, 80, Cp("║"), window),
        Text(5, 1, Cp("╟") + Times("─", 78) + Cp("╢"), window),
        Repeat(19, 1, 1, 0, 2),
        Text(6, 1, Cp("║"), window),
        Text(6, 80, Cp("║"), window),
        Text(25, 1, Cp("╚") + Times("═", 78) + Cp("╝"), window),
        Paint(6, 3, 19, 76, Attr(kK)),
        Paint(2, 3, 1, 1, Attr(kHiddenDigit)),
    };
    AppendRuns(items, 8, 4,
               {{"Если осознаете фразу, чтобы ", kK},
                {"получить", kT},
                {" следующую, нажмите ", kK},
                {"↓", kY},
                {" ", kK},
                {"или", kT},
                {" ", kK},
                {"↑", kY}});
    AppendRuns(items, 10, 4, {{"Для подсказки нажмите ", kK}, {"Enter", kY}, {".", kK}});
    AppendRuns(items, 12, 4,
               {{"Чтобы выйти из игры, нажмите дважды ", kK}, {"Esc", kY}, {".", kK}});
    AppendRuns(items, 14, 31, {{"Играйте без заботы !", kT}});
    AppendRuns(items, 17, 34, {{"Пока Вы играете,", kY}});
    AppendRuns(items, 18, 28, {{"Программа ", kY}, {"изучает", kT}, {" Ваш стиль", kY}});
    AppendRuns(items, 19, 12, {{"и через некоторое время будет делать все от нее зависящее,", kY}});
    AppendRuns(items, 20, 28, {{"чтобы улучшить Ваши знания", kY}});
    AppendRuns(items, 21, 37, {{"Good Luck!", kLuck}});
    items.push_back(PassThrough(2, 2));
    items.push_back(PassThrough(2, 2));
    items.push_back(ListBar(2, 2, 3, 37));
    return d;
  }();
  return desc;
}

}  // namespace

void ENG_RUS_PODG(Program& program) {
  RunTrainingList(program, EngRusScreen(), phr::PHR_RUSS1, phr::PHR_RUSS2, E_R_P_UPD);
}

}  // namespace veska
