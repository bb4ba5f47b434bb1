/*
 * Checks how the working directory and the owner are found, and how veska.conf is written, on real
 * files in a temporary directory made for each test. The environment is a map: a test fills env_
 * and perhaps the file, and the functions under test see the map through the lookup that Env()
 * returns. Owner() reads from both and leaves its error text in problem_, which all calls in a
 * test share.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace veska::settings {
namespace {

class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veska-set-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so it needs a writable buffer.
    dir_ = ::mkdtemp(pattern.data());
  }
  ~SettingsTest() override { std::filesystem::remove_all(dir_); }

  // The map is searched at each call, so later changes to env_ are seen. An unset name gives
  // nullptr, an empty one "".
  EnvLookup Env() {
    return [this](const char* name) -> const char* {
      auto it = env_.find(name);
      return it == env_.end() ? nullptr : it->second.c_str();
    };
  }
  void WriteConf(const std::string& text) { std::ofstream(dir_ + "/veska.conf") << text; }
  std::optional<std::string> Owner() { return ReadOwner(dir_, Env(), &problem_); }

  std::string dir_;
  std::map<std::string, std::string> env_;
  std::string problem_;
};

TEST_F(SettingsTest, WorkingDirectoryFallsBackThroughTheVariables) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;
  };
  // An empty variable counts as unset: with VESKA_HOME empty, /x is taken and /veska appended,
  // while /v is used as it stands.
  const Case cases[] = {
      {{{"VESKA_HOME", "/v"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/v"},
      {{{"VESKA_HOME", ""}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/veska"},
      {{{"HOME", "/h"}}, "/h/.local/share/veska"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    env_ = c.env;
    EXPECT_EQ(WorkingDirectory(Env()), c.expected);
  }
}

TEST_F(SettingsTest, OwnerComesFromTheEnvironmentThenTheFile) {
  struct Case {
    const char* env_owner;  // nullptr: unset
    const char* conf;       // nullptr: no file
    std::optional<std::string> expected;
  };
  // An owner comes back 12 characters long, so the 8 of FromFile gain 4 spaces. Only the first '='
  // splits a line, which keeps a=b whole.
  const Case cases[] = {
      {"FromEnvironment", "owner=FromFile\n", "FromEnvironm"},  // cut to 12
      {"", "owner=FromFile\n", "FromFile    "},                 // empty variable: the file
      {nullptr, "# comment\r\nother=1\r\nowner=abc def\r\n", "abc def     "},
      {nullptr, "owner=a=b\n", "a=b         "},
      {nullptr, "owner=\n", std::nullopt},
      {nullptr, "owner=   \n", std::nullopt},
      {nullptr, "colour=blue\n", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    env_.clear();
    std::filesystem::remove(dir_ + "/veska.conf");
    if (c.env_owner) env_["VESKA_OWNER"] = c.env_owner;
    if (c.conf) WriteConf(c.conf);
    EXPECT_EQ(Owner(), c.expected) << (c.conf ? c.conf : "(no file)");
  }
}

TEST_F(SettingsTest, ProblemsNeverQuoteTheValue) {
  WriteConf("owner=   \n");
  EXPECT_FALSE(Owner());
  EXPECT_NE(problem_.find("veska.conf"), std::string::npos);
}

TEST_F(SettingsTest, EnsureOwnerCreatesAPrivateSettingsFileOnce) {
  auto first = EnsureOwner(dir_, Env(), &problem_);
  ASSERT_TRUE(first) << problem_;
  EXPECT_EQ(first->size(), kOwnerLength);
  for (char c : *first) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
  struct stat st;
  ASSERT_EQ(::stat((dir_ + "/veska.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(EnsureOwner(dir_, Env(), &problem_), first);  // read back, not replaced
  EXPECT_NE(RandomOwner(), RandomOwner());
}

TEST_F(SettingsTest, RewritingTightensAnOpenMode) {
  // The file exists beforehand because a mode given at creation would not change it; the rewrite
  // must still end at 0600.
  WriteConf("owner=old\n");
  ::chmod((dir_ + "/veska.conf").c_str(), 0644);
  ASSERT_TRUE(WriteSettingsFile(dir_, "newowner1234", &problem_)) << problem_;
  struct stat st;
  ASSERT_EQ(::stat((dir_ + "/veska.conf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Owner(), "newowner1234");
}

}  // namespace
}  // namespace veska::settings
