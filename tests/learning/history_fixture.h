// A review database in a scratch directory, and local times given as dates.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "learning/review_history.h"
#include "platform/clock.h"

namespace veska::learning::testing {

// Local seconds of a date and time.
inline std::int64_t At(int year, int month, int day, int hour = 9, int minute = 0) {
  return LocalSeconds(LocalDateTime{year, month, day, hour, minute, 0, 0});
}

class HistoryTest : public ::testing::Test {
 protected:
  HistoryTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veska-rev-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    path_ = dir_ + "/" + std::string(kHistoryFileName);
    history_ = std::make_unique<ReviewHistory>(path_);
  }
  ~HistoryTest() override {
    history_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Closes the database and opens it again, as a restart does.
  void Reopen() {
    history_.reset();
    history_ = std::make_unique<ReviewHistory>(path_);
  }
  ReviewHistory& history() { return *history_; }

  std::string dir_;
  std::string path_;
  std::unique_ptr<ReviewHistory> history_;
};

}  // namespace veska::learning::testing
