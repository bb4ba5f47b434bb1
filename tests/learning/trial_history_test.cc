#include "learning/trial_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "history_fixture.h"

namespace veska::learning {
namespace {

using testing::At;

constexpr CardKey kRuEn{1, 7, Direction::kRussianToEnglish};

class TrialTest : public testing::HistoryTest {
 protected:
  TrialTest() : trial_(dir_ + "/" + std::string(kTrialHistoryFileName)) {}

  // A real history of `reviews` grades, long enough answers to fill many pages.
  void FillRealHistory(int reviews) {
    for (int i = 0; i < reviews; ++i) {
      history().Record({1, 1 + i, Direction::kRussianToEnglish}, At(2027, 1, 1), Grade::kGood,
                       std::string(2000, 'a' + i % 26), 0);
    }
  }
  std::size_t TrialReviews() { return ReviewHistory(trial_).Reviews(0, 0, At(2030, 1, 1)).size(); }
  std::vector<std::string> LeftOver() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name.find(".tmp") != std::string::npos) names.push_back(name);
    }
    return names;
  }

  std::string trial_;
};

// The trial history starts as a copy of the real one and then lives apart from it.
TEST_F(TrialTest, StartsAsACopyAndStaysApart) {
  history().Record(kRuEn, At(2027, 1, 1), Grade::kGood, "", 0);
  EXPECT_EQ(PrepareTrialHistory(path_, trial_).start, TrialStart::kMade);
  {
    ReviewHistory copy(trial_);
    EXPECT_EQ(copy.Cards(1), history().Cards(1));
    copy.Record(kRuEn, At(2027, 1, 9), Grade::kAgain, "", 0);
  }
  EXPECT_EQ(history().Reviews(1, 0, At(2030, 1, 1)).size(), 1u) << "the real one untouched";
  const TrialPreparation again = PrepareTrialHistory(path_, trial_);
  EXPECT_EQ(again.start, TrialStart::kKept);
  EXPECT_EQ(TrialNote(again), "");
  EXPECT_EQ(TrialReviews(), 2u);
  const std::string fresh = dir_ + "/fresh-trial.db";
  PrepareTrialHistory(dir_ + "/no-real.db", fresh);
  EXPECT_TRUE(ReviewHistory(fresh).Cards(1).empty());
  EXPECT_TRUE(LeftOver().empty());
}

// A trial left damaged (by a copy killed in an older version, or a disk) is recognised,
// made again from the real one, and said so; a sound one is never taken for damaged.
TEST_F(TrialTest, DamagedTrialIsMadeAgain) {
  FillRealHistory(120);
  history_.reset();  // the real one checkpointed into its file, as a closed program leaves it
  const auto real_size = std::filesystem::file_size(path_);
  struct Case {
    const char* name;
    std::string content;  // planted as the trial
    const char* damage;
  };
  std::string real_bytes(real_size, '\0');
  std::ifstream(path_, std::ios::binary).read(real_bytes.data(), real_bytes.size());
  const Case cases[] = {
      {"cut in half", real_bytes.substr(0, real_size / 2), "database disk image is malformed"},
      {"not a database", std::string(5000, 'x'), "file is not a database"},
      {"empty", "", "holds no review history"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(trial_);
    std::ofstream(trial_, std::ios::binary) << c.content;
    const TrialPreparation preparation = PrepareTrialHistory(path_, trial_);
    EXPECT_EQ(preparation.start, TrialStart::kRemade);
    EXPECT_EQ(preparation.damage, c.damage);
    EXPECT_EQ(TrialNote(preparation), "the trial history veska-review-trial.db was damaged (" +
                                          std::string(c.damage) +
                                          ") and is made again from veska-review.db");
    EXPECT_EQ(TrialReviews(), 120u);
    EXPECT_EQ(PrepareTrialHistory(path_, trial_).start, TrialStart::kKept);
  }
}

// A program killed while copying leaves no trial (the next one makes it whole) and its
// temporary file is cleared away by the next copy.
TEST_F(TrialTest, CopyKilledMidwayLeavesNoPartialTrial) {
  FillRealHistory(120);
  for (const bool had_damaged_trial : {false, true}) {
    SCOPED_TRACE(had_damaged_trial);
    std::filesystem::remove(trial_);
    if (had_damaged_trial) std::ofstream(trial_) << "damaged";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int steps = 0;
      PrepareTrialHistory(path_, trial_, [&] {
        if (++steps == 2) ::_exit(9);  // as a kill: nothing cleaned up
      });
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 9) << "the copy takes more than two steps";
    EXPECT_EQ(std::filesystem::exists(trial_), had_damaged_trial);
    EXPECT_FALSE(LeftOver().empty()) << "the killed copy's temporary file and journal";

    PrepareTrialHistory(path_, trial_);
    EXPECT_EQ(TrialReviews(), 120u);
    EXPECT_TRUE(LeftOver().empty());
  }
}

// The trial takes the permissions of the real database, whatever the umask.
TEST_F(TrialTest, TakesTheRealDatabasesMode) {
  history().Record(kRuEn, At(2027, 1, 1), Grade::kGood, "", 0);
  const mode_t umask_before = ::umask(022);
  for (const mode_t mode : {0600, 0640, 0666}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
    std::filesystem::remove(trial_);
    PrepareTrialHistory(path_, trial_);
    struct stat status;
    ASSERT_EQ(::stat(trial_.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, mode);
  }
  ::umask(umask_before);
}

}  // namespace
}  // namespace veska::learning
