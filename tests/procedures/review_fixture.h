// The review on real data files in a scratch working directory, with its history in a
// database file there, the fake terminal and a fake clock set to a date.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "learning/review_history.h"
#include "procedures/review.h"
#include "tests/procedures/training_fixture.h"

namespace veska::testing {

class ReviewTest : public ListTest {
 protected:
  ReviewTest() {
    clock.SetLocal(2026, 12, 24, 9, 0);
    program.LEARNER_NUMB.Assign("1");
    program.open_review_history = [this](const learning::FsrsParameters& parameters) {
      ++history_opens;
      return std::make_unique<learning::ReviewHistory>(HistoryPath(), parameters);
    };
  }

  std::string HistoryPath() { return dir.At(std::string(learning::kHistoryFileName)); }
  // The history as the review left it (each test opens its own handle).
  std::unique_ptr<learning::ReviewHistory> History() {
    return std::make_unique<learning::ReviewHistory>(HistoryPath());
  }
  // The learner's grades in the log, in order.
  std::vector<int> Grades(int learner) {
    std::vector<int> grades;
    History()->ForEachReview(learner, [&](const learning::ReviewEntry& e) {
      grades.push_back(static_cast<int>(e.grade));
    });
    return grades;
  }
  // Types a text as characters (UTF-8 in, code page 866 keys out).
  void TypeAnswer(const std::string& utf8) {
    for (unsigned char c : Cp(utf8)) terminal.Type(c);
  }
  void Press(std::initializer_list<key::Code> keys) {
    for (key::Code k : keys) terminal.Type(k);
  }
  bool RunReview() { return Run(REVIEW); }
  std::string Line(int line) { return At(line, 1, 80); }
  // The text of a place, its trailing spaces cut.
  std::string AtTrimmed(int line, int column, int width) {
    std::string text = At(line, column, width);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }
  void Dump() {
    for (int l = 1; l <= kScreenLines; ++l) std::printf("%s\n", Line(l).c_str());
  }

  int history_opens = 0;
};

}  // namespace veska::testing
