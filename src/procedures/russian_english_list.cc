// RUS_ENG_PODG (module TALMO06): the Russian-to-English exercise. One phrase at a time in number
// order, its Russian wording shown; Enter opens R_E_P_UPD with the English wording for four seconds
// and then jumps to a phrase drawn at random.
#include "procedures/russian_english_list.h"

#include "patterns/training.h"
#include "procedures/russian_english_answer.h"
#include "procedures/text_runs.h"

namespace veska {

namespace {

constexpr std::uint8_t kWindow = 0x1b;  // light cyan on blue
constexpr std::uint8_t kTitle = 0x1f;
constexpr std::uint8_t kHiddenDigit = 0x11;  // blue on blue: readable only under the bar
constexpr std::uint8_t kK = 0x70;            // black on light grey
constexpr std::uint8_t kT = 0x7b;            // light cyan on light grey
constexpr std::uint8_t kY = 0x7e;            // yellow on light grey
constexpr std::uint8_t kR = 0x74;            // red on light grey

const ScreenDesc& RusEngScreen() {
  static const ScreenDesc desc = [] {
    ScreenDesc d = WholeScreen(kWindow);
    const Colour window = Attr(kWindow);
    auto& items = d.items;
    items = {
        Text(1, 1, Cp("╔") + Times("═", 24) + Cp("╣"), window),
        Text(1, 27, Cp(" Выразить мысль по английски"), Attr(kTitle)),
        Text(1, 55, Cp(" ╠") + Times("═", 23) + Cp("╗"), window),
        Repeat(4, 1, 1, 0, 2),
        Text(2, 1, Cp("║"), window),
        Text(2, 80, Cp("║"), window),
        Text(6, 1, Cp("╟") + Times("─", 78) + Cp("╢"), window),
        Repeat(18, 1, 1, 0, 2),
        Text(7, 1, Cp("║"), window),
        Text(7, 80, Cp("║"), window),
        Text(25, 1, Cp("╚") + Times("═", 78) + Cp("╝"), window),
        Paint(7, 3, 17, 76, Attr(kK)),
        Paint(3, 3, 1, 1, Attr(kHiddenDigit)),
    };
    AppendRuns(items, 8, 4,
               {{"Если можете выразить, ", kK},
                {"нажмите", kT},
                {" ", kK},
                {"↓↑", kY},
                {" \"", kK},
                {"cтрелка вниз/вверх", kY},  // the first letter is the Latin c
                {"\" ", kK},
                {"для новой попытки", kT},
                {".", kK}});
    AppendRuns(items, 10, 4,
               {{"Если хотите проверить себя и получить ", kK},
                {"перевод", kT},
                {", нажмите ", kK},
                {"Enter", kY},
                {".", kK}});
    AppendRuns(items, 12, 4,
               {{"Чтобы выйти из игры, дважды нажмите ", kK}, {"Esc", kY}, {".", kK}});
    AppendRuns(items, 15, 31, {{"Играйте без заботы !", kT}});
    AppendRuns(items, 17, 33, {{"Пока Вы играете,", kR}});
    AppendRuns(items, 18, 28, {{"программа ", kR}, {"изучает", kT}, {" Ваш стиль", kR}});
    AppendRuns(items, 19, 13, {{"и через некоторое время будет делать все от нее зависящее,", kR}});
    AppendRuns(items, 20, 28, {{"чтобы улучшить Ваши знания", kR}});
    AppendRuns(items, 21, 36, {{"Good luck !", kR}});
    items.push_back(PassThrough(3, 2));
    items.push_back(PassThrough(3, 2));
    items.push_back(ListBar(3, 2, 3, 37));
    return d;
  }();
  return desc;
}

}  // namespace

void RUS_ENG_PODG(Program& program) {
  RunTrainingList(program, RusEngScreen(), phr::PHR_ENGL1, phr::PHR_ENGL2, R_E_P_UPD);
}

}  // namespace veska
