// veska-data variants: the accepted answers of a learner listed as TSV and removed one at a
// time, through the tool's command line.
#include "variants_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "learning/review_history.h"
#include "platform/cp866.h"
#include "tests/tools/tool_home_fixture.h"

namespace veska::tools {
namespace {

using learning::CardKey;
using learning::Direction;
using ::testing::HasSubstr;

// Calls Main in the test process, captures both output streams and compares exit codes, the
// listing and what remains in the history. The command learns its folder and owner from
// environment variables, so they are set after the base has made the folder and cleared before it
// is removed. The history is filled and inspected through short-lived ReviewHistory objects, each
// gone before the next command runs.
class VariantsCommandTest : public ToolHomeTest {
 protected:
  void SetUp() override {
    ToolHomeTest::SetUp();
    ::setenv("VESKA_HOME", home_.c_str(), 1);
    ::setenv("VESKA_OWNER", options_.owner.c_str(), 1);
  }
  void TearDown() override {
    // Other tests of the same process would otherwise inherit a folder that no longer exists.
    for (const char* name : {"VESKA_HOME", "VESKA_OWNER"}) ::unsetenv(name);
    ToolHomeTest::TearDown();
  }
  // working_directory is the same folder as VESKA_HOME, so the tests and the command use one file.
  std::string HistoryFile() { return learning::HistoryPath(options_.working_directory); }
  struct Result {
    int code;
    std::string out, err;
  };
  Result Run(std::vector<std::string> args) {
    args.insert(args.begin(), "veska-data");
    std::vector<char*> argv;
    // The pointers lead into `args`, which must not grow from here on.
    for (auto& arg : args) argv.push_back(arg.data());
    std::ostringstream out, err;
    const int code = Main(static_cast<int>(argv.size()), argv.data(), out, err);
    return {code, out.str(), err.str()};
  }
};

TEST_F(VariantsCommandTest, ListsAndRemovesALearnersVariants) {
  // Run before any history exists: a learner without variants gets the header line and status 0,
  // not an error.
  const Result none = Run({"variants", "--learner", "1"});
  EXPECT_EQ(none.code, 0) << none.err;
  EXPECT_EQ(none.out, "phrase\tdirection\tvariant\n");
  EXPECT_FALSE(std::filesystem::exists(HistoryFile())) << "listing creates nothing";
  {
    // The block ends this object before the command opens the same file. The variants go in out of
    // order (7 before 3, en-ru before ru-en), so the listing has to sort them by phrase, then
    // ru-en before en-ru.
    learning::ReviewHistory history(HistoryFile());
    // Stored in code page 866, whereas the listing and the argument of --remove are UTF-8, so the
    // command converts both ways.
    history.AddVariant({1, 7, Direction::kEnglishToRussian}, Cp("не помню"));
    history.AddVariant({1, 7, Direction::kRussianToEnglish}, "I don't remember");
    history.AddVariant({1, 3, Direction::kRussianToEnglish}, "Hi");
    history.AddVariant({2, 3, Direction::kRussianToEnglish}, "Hello");
  }
  const Result listed = Run({"variants", "--learner", "1"});
  EXPECT_EQ(listed.code, 0) << listed.err;
  EXPECT_EQ(listed.out,
            "phrase\tdirection\tvariant\n3\tru-en\tHi\n7\tru-en\tI don't remember\n"
            "7\ten-ru\tне помню\n");

  const Result removed = Run({"variants", "--learner", "1", "--remove", "7", "en-ru", "не помню"});
  EXPECT_EQ(removed.code, 0) << removed.err;
  // The same removal again finds nothing: status 1, the code for a problem, not 2 for bad usage.
  const Result again = Run({"variants", "--learner", "1", "--remove", "7", "en-ru", "не помню"});
  EXPECT_EQ(again.code, 1);
  EXPECT_THAT(again.err, HasSubstr("learner 1 has no variant \"не помню\" of phrase 7 en-ru"));
  // Three less the one removed; the failed second attempt took nothing more.
  EXPECT_EQ(learning::ReviewHistory(HistoryFile()).AllVariants(1).size(), 2u);
  EXPECT_EQ(learning::ReviewHistory(HistoryFile()).AllVariants(2).size(), 1u) << "learner 2's";
}

TEST_F(VariantsCommandTest, RefusesBadArguments) {
  // Status 0 is help and 2 an argument that cannot be used. The last case is well formed but has
  // nothing to remove, hence 1.
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* text;
  } cases[] = {
      {{"variants", "--help"}, 0, "Usage: veska-data variants --learner N [--remove"},
      {{"--help"}, 0, "variants --learner N [--remove PHRASE DIRECTION VARIANT]"},
      {{"variants"}, 2, "variants needs --learner N"},
      {{"variants", "--learner", "6"}, 2, "there is no learner '6'"},
      {{"variants", "--learner", "1", "--remove", "7", "en-ru"}, 2, "--remove takes PHRASE"},
      {{"variants", "--learner", "1", "--remove", "x", "en-ru", "a"}, 2, "not a phrase number"},
      {{"variants", "--learner", "1", "--remove", "7", "ru", "a"}, 2, "ru-en or en-ru"},
      {{"variants", "--learner", "1", "extra"}, 2, "unexpected argument 'extra'"},
      {{"variants", "--learner", "1", "--remove", "7", "ru-en", "a"}, 1, "no accepted variants"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const Result result = Run(c.args);
    EXPECT_EQ(result.code, c.code) << result.out << result.err;
    // The streams are joined because the table mixes help texts with refusals.
    EXPECT_THAT(result.out + result.err, HasSubstr(c.text));
  }
}

}  // namespace
}  // namespace veska::tools
