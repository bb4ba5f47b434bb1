// veska-data init on temporary directories: a fresh directory made ready once and left
// alone the second time, what it finds kept, the owner string never invented for existing
// data, the starter data missing or refused, and where the installed program looks for it.
#include "veska_init.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/file_system.h"
#include "veska_data.h"
#include "veska_version.h"

namespace veska::tools {
namespace {

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::StartsWith;

// Exports are compared with this text byte for byte, so it keeps the form Export writes: a header
// row, tabs between fields and a newline at the end. Both phrases below refer to codes in this
// list, 02 and 01.
constexpr const char* kAffects = "code\tname\n01\tБЕЗ ЭМОЦИЙ\n02\tрадость, удача\n";
constexpr const char* kPhrases =
    "number\tenglish\trussian\taffect\n1\tGood morning\tДоброе утро\t02\n"
    "2\tThank you\tСпасибо\t01\n";

// A file that can't be opened gives an empty string, not a failure, and ConfOwner then turns a
// missing veska.conf into an empty owner.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates missing parent folders first, so writing DAT/PHRASE.DAT below home_ also brings home_
// and its DAT folder into being. Existing contents are replaced.
void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. A
// path that can't be examined gives 0.
unsigned Mode(const fs::path& path) {
  struct stat status;
  return ::stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

// Every file and folder below `root` with its mode and bytes: "nothing changed" means this
// map is unchanged.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string mode = std::to_string(Mode(entry.path())) + ":";
    // The mode is printed in decimal, so a 0600 file starts with "384:" and a 0700 folder reads
    // "448:<dir>". The root itself has no entry, and times are not recorded.
    entries[fs::relative(entry.path(), root).string()] =
        mode + (entry.is_regular_file() ? ReadAll(entry.path()) : "<dir>");
  }
  return entries;
}

// Each test gets its own root_ with starter files and a home_ that does not exist yet. Tests
// change home_, env_owner_ or the starter files and then call RunInit, which builds its setup
// afresh from them on each call.
class VeskaInitTest : public ::testing::Test {
 protected:
  struct Result {
    int code;
    std::string out, err;
  };

  void SetUp() override {
    std::string pattern = "/tmp/veska-init-test-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs the string's own writable
    // buffer, and root_ can be set only afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Two levels are missing here, so Init has to create the parent as well, and the blank in the
    // name shows that paths with spaces work.
    home_ = root_ / "data home" / "veska";
    WriteAll(root_ / "starter/affects.tsv", kAffects);
    WriteAll(root_ / "starter/phrases.tsv", kPhrases);
  }
  void TearDown() override { fs::remove_all(root_); }

  Result RunInit() {
    InitSetup setup;
    setup.home = home_.string();
    // Answers for VESKA_OWNER alone, and only when a test has set env_owner_; the host's
    // environment can't change a result. The name is compared through std::string because == on
    // two char pointers would compare addresses.
    setup.env = [this](const char* name) -> const char* {
      return name == std::string("VESKA_OWNER") && !env_owner_.empty() ? env_owner_.c_str()
                                                                       : nullptr;
    };
    // The first folder is never created, so a successful import shows that Init goes on to the
    // next candidate.
    setup.starter_dirs = {(root_ / "elsewhere").string(), (root_ / "starter").string()};
    std::ostringstream out, err;
    const int code = Init(setup, out, err);
    return {code, out.str(), err.str()};
  }

  // The phrases or affects of the prepared directory, exported with `owner`.
  std::string Exported(const std::string& owner, bool affects = false) {
    Options options(HostFileSystem());
    options.working_directory = home_.string();
    options.owner = owner;
    std::ostringstream out, err;
    EXPECT_EQ(Export(options, affects, "-", out, err), exit_code::kOk) << err.str();
    return out.str();
  }

  // The owner string of veska.conf.
  std::string ConfOwner() {
    const std::string conf = ReadAll(home_ / "veska.conf");
    // Takes the last "owner=" and skips its 6 characters. In "#
    // mine\nspeech=off\nowner=Mine12345678\n" it is found at 18 and the newline at 36, so the
    // length is 36 - 18 - 6 = 12. Without a final newline the count becomes huge and substr stops
    // at the end of the text.
    const auto at = conf.rfind("owner=");
    return at == std::string::npos ? "" : conf.substr(at + 6, conf.find('\n', at) - at - 6);
  }

  fs::path root_, home_;
  std::string env_owner_;
};

TEST_F(VeskaInitTest, PreparesAFreshDirectoryOnceAndThenChangesNothing) {
  const Result first = RunInit();
  EXPECT_EQ(first.code, exit_code::kOk) << first.err;
  EXPECT_EQ(first.err, "");
  const std::string h = home_.string();
  // Comparing the whole output fixes the order of the steps and rules out any extra message.
  EXPECT_EQ(first.out, "VESKA: creating the working directory " + h +
                           " with its DAT folder ...\n"
                           "VESKA: creating the settings file " +
                           h +
                           "/veska.conf with a new owner string ...\n"
                           "VESKA: importing the starter dictionary ...\n"
                           "VESKA: your data is in " +
                           h + "\n");
  EXPECT_EQ(Mode(home_ / "veska.conf"), 0600u);
  EXPECT_THAT(ConfOwner(), MatchesRegex("[A-Za-z0-9]{12}"));
  // Reading the data back with the owner taken from veska.conf ties the generated string to the
  // files that were imported.
  EXPECT_EQ(Exported(ConfOwner()), kPhrases);
  EXPECT_EQ(Exported(ConfOwner(), true), kAffects);

  // Taken after the exports above, so that only the second run can account for a difference.
  const auto before = Snapshot(home_);
  const Result second = RunInit();
  EXPECT_EQ(second.code, exit_code::kOk);
  EXPECT_EQ(second.out, "VESKA: your data is in " + h + " (it was ready; nothing changed)\n");
  EXPECT_EQ(Snapshot(home_), before);
}

// Under umask 000 a DAT folder open to all would let another user plant a link to one of
// the victim's files in place of a marker file.
TEST_F(VeskaInitTest, FoldersAreNotWritableByOthersWhateverTheUmask) {
  // The umask belongs to the whole process. It is put back before the ASSERT, which would leave
  // the test early and pass an open umask on to later tests.
  const mode_t saved = ::umask(0);
  const Result result = RunInit();
  ::umask(saved);
  ASSERT_EQ(result.code, exit_code::kOk) << result.err;
  EXPECT_EQ(Mode(home_ / "DAT"), 0700u);
  // Only write permission for group and others is ruled out: 0755 & 022 is 0, while 0775 & 022 is
  // 020.
  EXPECT_EQ(Mode(home_) & 022u, 0u);
}

TEST_F(VeskaInitTest, KeepsTheSettingsItFinds) {
  struct Case {
    const char* name;
    std::string conf;  // empty: none
    std::string env_owner;
    const char* step;  // the settings step it reports, "" for none
  } cases[] = {
      {"owner line kept", "# mine\nspeech=off\nowner=Mine12345678\n", "", ""},
      {"owner added to other settings", "speech=off\nspeech_rate=200", "",
       "VESKA: adding a new owner string to the settings file "},
      {"VESKA_OWNER stands in for the file", "", "EnvOwner1234", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts without a home directory, and env_owner_ is assigned each time so that one
    // case's owner can't reach the next.
    fs::remove_all(home_);
    if (!c.conf.empty()) WriteAll(home_ / "veska.conf", c.conf);
    env_owner_ = c.env_owner;
    const Result result = RunInit();
    EXPECT_EQ(result.code, exit_code::kOk) << result.err;
    // Writing veska.conf has already created home_, leaving only DAT to make; with no settings
    // file the whole working directory is new.
    EXPECT_THAT(result.out, AnyOf(StartsWith("VESKA: creating the DAT folder in "),
                                  StartsWith("VESKA: creating the working directory ")));
    if (*c.step != '\0') {
      EXPECT_THAT(result.out, HasSubstr(c.step));
      // This case's settings end without a newline, so one must come before the new line;
      // otherwise the result would be "speech_rate=200owner=...".
      EXPECT_THAT(ReadAll(home_ / "veska.conf"), StartsWith(c.conf + "\nowner="));
      EXPECT_EQ(Mode(home_ / "veska.conf"), 0600u);
    } else {
      EXPECT_THAT(result.out, Not(HasSubstr("settings file")));
      if (c.conf.empty()) {
        EXPECT_FALSE(fs::exists(home_ / "veska.conf"));
      } else {
        EXPECT_EQ(ReadAll(home_ / "veska.conf"), c.conf);
      }
    }
    const std::string owner = c.env_owner.empty() ? ConfOwner() : c.env_owner;
    EXPECT_EQ(Exported(owner), kPhrases);
  }
}

TEST_F(VeskaInitTest, MakesNoOwnerStringForDataFilesThatExist) {
  WriteAll(home_ / "DAT/PHRASE.DAT", "made under another owner");
  const auto before = Snapshot(home_);
  const Result result = RunInit();
  EXPECT_EQ(result.code, exit_code::kProblems);
  EXPECT_THAT(result.err, HasSubstr("DAT/PHRASE.DAT exists, but there is no owner string"));
  EXPECT_THAT(result.err, HasSubstr("VESKA_OWNER"));
  // The refusal comes before any step is reported, and the snapshot confirms that no settings file
  // was left behind.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(Snapshot(home_), before);
}

TEST_F(VeskaInitTest, StarterDataMissingOrRefused) {
  fs::rename(root_ / "starter", root_ / "away");
  Result result = RunInit();
  EXPECT_EQ(result.code, exit_code::kProblems);
  EXPECT_THAT(result.err, HasSubstr("no starter dictionary"));
  EXPECT_THAT(result.err, HasSubstr((root_ / "starter").string()));
  EXPECT_THAT(result.out, HasSubstr("VESKA: your data is in "));  // usable, with empty files
  EXPECT_TRUE(fs::is_directory(home_ / "DAT"));
  EXPECT_FALSE(fs::exists(home_ / "DAT/PHRASE.DAT"));

  // A bad line in the phrases: the affects are in, the phrases refused with their line.
  fs::rename(root_ / "away", root_ / "starter");
  WriteAll(root_ / "starter/phrases.tsv", std::string(kPhrases) + "3\tonly two\n");
  result = RunInit();
  EXPECT_EQ(result.code, exit_code::kProblems);
  EXPECT_THAT(result.err, HasSubstr("phrases.tsv:4:"));
  EXPECT_THAT(result.err, HasSubstr("The starter dictionary could not be imported"));
  EXPECT_EQ(Exported(ConfOwner(), true), kAffects);
  // The two valid rows before the bad one are not kept either: a refused phrase file leaves no
  // PHRASE.DAT.
  EXPECT_FALSE(fs::exists(home_ / "DAT/PHRASE.DAT"));

  // Mended, the next run imports the phrases alone; the catalogue is not imported twice.
  WriteAll(root_ / "starter/phrases.tsv", kPhrases);
  result = RunInit();
  EXPECT_EQ(result.code, exit_code::kOk) << result.err;
  // The folder and the owner string remain from the first run, so the import is the only step
  // reported.
  EXPECT_EQ(result.out, "VESKA: importing the starter dictionary ...\nVESKA: your data is in " +
                            home_.string() + "\n");
  EXPECT_EQ(Exported(ConfOwner()), kPhrases);
}

TEST_F(VeskaInitTest, NothingToPrepare) {
  WriteAll(root_ / "a file", "x");
  home_ = root_ / "a file";
  const Result in_the_way = RunInit();
  EXPECT_EQ(in_the_way.code, exit_code::kBusy);
  EXPECT_THAT(in_the_way.err, HasSubstr("is a file, not a directory"));
  // A path below a regular file can't be created, which gives the same code as the file itself; an
  // empty path is a usage error instead.
  home_ = root_ / "a file" / "below";
  EXPECT_EQ(RunInit().code, exit_code::kBusy);
  home_.clear();
  EXPECT_EQ(RunInit().code, exit_code::kUsage);
}

TEST_F(VeskaInitTest, StarterDataBesideTheProgram) {
  // This file marks src as a source tree. A program in src/build gets src/data as a second
  // candidate, but one in src/build/sub does not, since only the folder above the program's own is
  // considered.
  WriteAll(root_ / "src/CMakeLists.txt", "project(x)\n");
  const std::string r = root_.string();
  struct Case {
    std::string program;
    std::vector<std::string> dirs;
  } cases[] = {
      {r + "/usr/bin/veska-data", {r + "/usr/share/veska"}},                     // installed
      {r + "/src/build/veska-data", {r + "/src/share/veska", r + "/src/data"}},  // source tree
      {r + "/src/build/sub/veska-data", {r + "/src/build/share/veska"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StarterDataDirs(c.program), c.dirs) << c.program;
  }
}

// The command line, with the starter data of the source tree the test was built in.
TEST_F(VeskaInitTest, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* text;
  } cases[] = {
      {{"--version"}, 0, "veska-data " VESKA_VERSION "\n"},
      {{"init", "--help"}, 0, "Usage: veska-data init [--home DIR]"},
      {{"init", "--home"}, 2, "veska-data init: --home takes one directory\n"},
      {{"init", "now"}, 2, "veska-data init: unexpected argument 'now'\n"},
      {{"init", "--home", home_.string()}, 0, "VESKA: importing the starter dictionary ...\n"},
  };
  ::setenv("VESKA_OWNER", "CliOwner1234", 1);
  for (const Case& c : cases) {
    std::vector<std::string> storage{"veska-data"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    // The pointers are taken once storage is complete, because a later insertion could move the
    // strings and leave them dangling.
    std::vector<char*> argv;
    for (auto& arg : storage) argv.push_back(arg.data());
    std::ostringstream out, err;
    SCOPED_TRACE(storage.back());
    EXPECT_EQ(Main(static_cast<int>(argv.size()), argv.data(), out, err), c.code);
    EXPECT_THAT(out.str() + err.str(), HasSubstr(c.text));
  }
  ::unsetenv("VESKA_OWNER");
  const fs::path data = fs::path(__FILE__).parent_path().parent_path().parent_path() / "data";
  // The variable is unset by now, so the owner is passed by hand. Equality needs the shipped
  // phrases.tsv to be in exactly the form Export writes.
  EXPECT_EQ(Exported("CliOwner1234"), ReadAll(data / "phrases.tsv"));
}

}  // namespace
}  // namespace veska::tools
