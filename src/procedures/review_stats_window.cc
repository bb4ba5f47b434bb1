// REVIEW_STATS: the statistics window of a learner's review, over the review screen. The
// figures come from learning/review_stats; this window only lays them out.
#include "procedures/review_stats_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/cp866.h"
#include "procedures/text_runs.h"
#include "screen/fields.h"

namespace veska {

namespace {

constexpr std::uint8_t kWindow = 0x0a;     // light green on black
constexpr std::uint8_t kTitle = 0x0f;      // white on black
constexpr std::uint8_t kValue = 0x0e;      // yellow on black
constexpr std::uint8_t kChartArea = 0x60;  // black on brown
constexpr std::uint8_t kBars = 0x6e;       // yellow on brown
constexpr std::uint8_t kLeech = 0x0c;      // light red on black

constexpr int kChartRows = 8;
constexpr int kChartLine = 6;
constexpr int kChartColumn = 9;
constexpr int kListRows = 5;

enum Display : int {
  kLearner = 1,
  kNewCards,
  kLearningCards,
  kKnownCards,
  kReviewsToday,
  kRetention,
  kChartTop,
  kChart,
  kAffects,
  kLeeches,
  kMemorized,
  kMemorizedChart,
  kModel,
};

constexpr int kMemorizedLine = 21;
constexpr int kMemorizedRows = 2;

const ScreenDesc& StatsScreen() {
  static const ScreenDesc desc = [] {
    ScreenDesc d = WholeScreen(kWindow);
    const Colour window = Attr(kWindow);
    auto& items = d.items;
    items = {
        Text(1, 1, Cp("╔") + Times("═", 26) + Cp("╣"), window),
        Text(1, 29, Cp(" Статистика ученика   "), Attr(kTitle)),
        DisplayText(1, 49, 1, kLearner, Attr(kTitle)),
        Text(1, 51, Cp("╠") + Times("═", 28) + Cp("╗"), window),
        Repeat(2, 1, 1, 0, 2),
        Text(2, 1, Cp("║"), window),
        Text(2, 80, Cp("║"), window),
        Text(4, 1,
             Cp("╟──── Прогноз: карточек к повторению на 30 дней ") + Times("─", 31) + Cp("╢"),
             window),
        Repeat(10, 1, 1, 0, 2),
        Text(5, 1, Cp("║"), window),
        Text(5, 80, Cp("║"), window),
        Text(15, 1,
             Cp("╟──── Слабые эмоции (удержание) ") + Times("─", 7) +
                 Cp("┬──── Пиявки (забыты в 8 разных днях) ") + Times("─", 2) + Cp("╢"),
             window),
        Repeat(9, 1, 1, 0, 2),
        Text(16, 1, Cp("║"), window),
        Text(16, 80, Cp("║"), window),
        Repeat(6, 1, 1, 0, 1),
        Text(16, 40, Cp("│"), window),
        Text(25, 1, Cp("╚") + Times("═", 78) + Cp("╝"), window),
        Paint(5, 3, 10, 76, Attr(kChartArea)),
        // Six places: a dictionary of 99999 phrases holds 199998 cards.
        Text(2, 3, Cp("Карточки:  новых"), window),
        DisplayText(2, 20, 6, kNewCards, Attr(kValue)),
        Text(2, 27, Cp("изучаемых"), window),
        DisplayText(2, 37, 6, kLearningCards, Attr(kValue)),
        Text(2, 44, Cp("выученных"), window),
        DisplayText(2, 54, 6, kKnownCards, Attr(kValue)),
        Text(3, 3, Cp("Ответов сегодня:"), window),
        DisplayText(3, 23, 5, kReviewsToday, Attr(kValue)),
        Text(3, 30, Cp("Удержание повторов, 30 дн.:"), window),
        DisplayText(3, 58, 21, kRetention, Attr(kValue)),
        DisplayText(kChartLine, 3, 6, kChartTop, Attr(kChartArea)),
        Text(kChartLine + kChartRows - 1, 7, "0", Attr(kChartArea)),
        Repeat(kChartRows, 1, 1, 0, 1),
        DisplayText(kChartLine, kChartColumn, 60, kChart, Attr(kBars)),
        Text(kChartLine + kChartRows, kChartColumn,
             Cp("└сегодня") + std::string(12, ' ') + Cp("└+10") + std::string(16, ' ') +
                 Cp("└+20") + std::string(11, ' ') + Cp("+29┘"),
             Attr(kChartArea)),
        Repeat(kListRows, 1, 1, 0, 1),
        DisplayText(16, 3, 36, kAffects, Attr(kValue)),
        Repeat(kListRows, 1, 1, 0, 1),
        DisplayText(16, 42, 37, kLeeches, Attr(kLeech)),
        Text(kMemorizedLine, 3, Cp("Запомнено сейчас:"), window),
        DisplayText(kMemorizedLine, 21, 9, kMemorized, Attr(kValue)),
        Text(kMemorizedLine, 31, Cp("(ожидаемо вспомнят), за 30 дней:"), window),
        Text(kMemorizedLine + kMemorizedRows, 3, "-29", window),
        Repeat(kMemorizedRows, 1, 1, 0, 1),
        DisplayText(kMemorizedLine + 1, kChartColumn, 60, kMemorizedChart, Attr(kValue)),
        Text(kMemorizedLine + kMemorizedRows, 70, Cp("сегодня"), window),
        DisplayText(24, 17, 62, kModel, window),
    };
    AppendRuns(items, 24, 3, {{"Esc", kValue}, {" - назад", kTitle}});
    return d;
  }();
  return desc;
}

std::string Percent(double share) {
  return std::to_string(static_cast<int>(std::lround(share * 100))) + " %";
}

std::string DirectionArrow(learning::Direction direction) {
  return direction == learning::Direction::kRussianToEnglish ? "рус ► англ" : "англ ► рус";
}

void ShowStats(Screen& screen, const learning::LearnerStats& stats,
               const std::function<std::string(const std::string&)>& affect_name) {
  screen.WriteDisplay(kLearner, std::to_string(stats.learner));
  screen.WriteDisplay(kNewCards, std::to_string(stats.new_cards));
  screen.WriteDisplay(kLearningCards, std::to_string(stats.learning_cards));
  screen.WriteDisplay(kKnownCards, std::to_string(stats.known_cards));
  screen.WriteDisplay(kReviewsToday, std::to_string(stats.reviews_today));
  screen.WriteDisplay(kRetention, stats.retention
                                      ? Cp(Percent(*stats.retention) + " (из " +
                                           std::to_string(stats.retention_reviews) + ")")
                                      : Cp("нет повторов"));
  char memorized[16];
  std::snprintf(memorized, sizeof memorized, "%.1f", stats.memorized);
  screen.WriteDisplay(kMemorized, memorized);
  std::array<int, 30> tenths{};
  for (std::size_t i = 0; i < tenths.size(); ++i) {
    tenths[i] = static_cast<int>(std::lround(stats.memorized_by_day[i] * 10));
  }
  char model[160];
  if (stats.weights) {
    std::snprintf(model, sizeof model, "Модель подобрана по %d ответам, log loss %.3f -> %.3f",
                  stats.weights->reviews, stats.weights->log_loss_before,
                  stats.weights->log_loss_after);
  } else {
    std::snprintf(model, sizeof model, "Модель: веса по умолчанию (подбор со 100 ответов)");
  }
  screen.WriteDisplay(kModel, Cp(model));
  const std::vector<std::string> memorized_chart = ForecastChart(tenths, kMemorizedRows);
  for (int row = 0; row < kMemorizedRows; ++row) {
    screen.WriteDisplay(kMemorizedChart, memorized_chart[static_cast<std::size_t>(row)], row + 1);
  }
  const int busiest = *std::max_element(stats.forecast.begin(), stats.forecast.end());
  char top[8];
  std::snprintf(top, sizeof top, "%4d", busiest);
  screen.WriteDisplay(kChartTop, top);
  const std::vector<std::string> chart = ForecastChart(stats.forecast, kChartRows);
  for (int row = 0; row < kChartRows; ++row) {
    screen.WriteDisplay(kChart, chart[static_cast<std::size_t>(row)], row + 1);
  }
  for (int row = 0; row < kListRows; ++row) {
    std::string affect, leech;
    if (static_cast<std::size_t>(row) < stats.weakest_affects.size()) {
      const learning::AffectRetention& a = stats.weakest_affects[static_cast<std::size_t>(row)];
      affect = a.affect + " " + affect_name(a.affect);
      affect.resize(std::min<std::size_t>(affect.size(), 22));
      affect.resize(23, ' ');
      affect += Cp(Percent(a.retention) + " из " + std::to_string(a.reviews));
    } else if (row == 0 && stats.weakest_affects.empty()) {
      affect = Cp("нет повторений");
    }
    if (row == kListRows - 1 && stats.leeches.size() > static_cast<std::size_t>(kListRows)) {
      leech = Cp("и ещё " + std::to_string(stats.leeches.size() - kListRows + 1));
    } else if (static_cast<std::size_t>(row) < stats.leeches.size()) {
      const learning::Leech& l = stats.leeches[static_cast<std::size_t>(row)];
      leech = FormatNumber(l.key.phrase, 5) + Cp("  " + DirectionArrow(l.key.direction) +
                                                 "  забыта в " + std::to_string(l.lapses) + " дн.");
    } else if (row == 0 && stats.leeches.empty()) {
      leech = Cp("нет");
    }
    screen.WriteDisplay(kAffects, affect, row + 1);
    screen.WriteDisplay(kLeeches, leech, row + 1);
  }
}

}  // namespace

std::vector<std::string> ForecastChart(const std::array<int, 30>& forecast, int rows) {
  const int busiest = *std::max_element(forecast.begin(), forecast.end());
  std::vector<std::string> chart(static_cast<std::size_t>(rows));
  for (int count : forecast) {
    // Height in half rows; any due card shows at least a half block.
    const int units =
        busiest == 0 || count == 0 ? 0 : std::max(1, (count * 2 * rows + busiest - 1) / busiest);
    for (int row = 0; row < rows; ++row) {
      const int from_bottom = rows - 1 - row;
      const char glyph = units >= 2 * (from_bottom + 1) ? '\xdb'  // full block
                         : units == 2 * from_bottom + 1 ? '\xdc'  // lower half block
                                                        : ' ';
      chart[static_cast<std::size_t>(row)] += glyph;
      chart[static_cast<std::size_t>(row)] += ' ';
    }
  }
  return chart;
}

const KeyTable& ReviewStatsKeys() {
  static const KeyTable keys = {
      {{key::kEsc, key::kEnter, key::F(3), key::kCtrlEsc},
       "Esc Enter F3",
       Cp("закрыть статистику")},
      {{key::F(8)}, "F8", Cp("отложенные карточки: вернуть в повторение")},
      HelpKey(),
  };
  return keys;
}

void REVIEW_STATS(Program& program, const learning::LearnerStats& stats,
                  const std::function<std::string(const std::string&)>& affect_name,
                  const std::function<void()>& suspended) {
  Screen& screen = program.screen;
  Window window = screen.Open(StatsScreen());
  screen.HideCursor();
  SetKeyHelp(screen, Cp("Статистика ученика"), ReviewStatsKeys());
  ShowStats(screen, stats, affect_name);
  for (;;) {
    const key::Code code = screen.ReadKey();
    if (Lists(ReviewStatsKeys().front(), code)) return;
    if (code == key::F(8) && suspended) {
      suspended();
    } else {
      screen.Beep();
    }
  }
}

}  // namespace veska
