// Replays review logs through the scheduler and prints each card's state after each
// review, for the comparison with the ts-fsrs package (fsrs_oracle.sh).
//
// Input lines: "<card> <day> <grade>", the reviews of a card in order. Output lines:
// "<card> <day> <stability> <difficulty> <due day>".
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>

#include "learning/card.h"

int main() {
  using namespace veska::learning;
  const Fsrs fsrs;
  std::map<int, CardState> cards;
  int card = 0;
  long long day = 0;
  int grade = 0;
  while (std::cin >> card >> day >> grade) {
    if (grade < 1 || grade > 4) return 2;
    std::optional<CardState> before;
    if (auto it = cards.find(card); it != cards.end()) before = it->second;
    const CardKey key{1, card, Direction::kRussianToEnglish};
    const CardState after = ApplyReview(fsrs, key, before, day, static_cast<Grade>(grade)).state;
    cards[card] = after;
    std::printf("%d %lld %.17g %.17g %lld\n", card, day, after.memory.stability,
                after.memory.difficulty, static_cast<long long>(after.due_day));
  }
  return 0;
}
