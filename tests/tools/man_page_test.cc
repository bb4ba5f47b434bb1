// The manual page of veska-data against the tool's own help: every command that
// `veska-data --help` lists has its section in man/veska-data.1 and its line in the
// synopsis, and every option of its summary and of its own --help is described in that
// section. The table is the help itself, so a new command cannot be left out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "veska_data.h"

namespace veska::tools {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// What veska-data prints for `args` on standard output.
std::string Help(std::vector<std::string> args) {
  args.insert(args.begin(), "veska-data");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  std::ostringstream out, err;
  EXPECT_EQ(Main(static_cast<int>(argv.size()), argv.data(), out, err), 0) << err.str();
  return out.str();
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The --options named in `text`, without --help.
std::set<std::string> Options(const std::string& text) {
  static const std::regex option("--[a-z][a-z-]*");
  std::set<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    if (it->str() != "--help") found.insert(it->str());
  }
  return found;
}

// The page as its reader sees the words: font changes and the escaped hyphen undone.
std::string PageText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string page = std::regex_replace(text.str(), std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(page, std::regex(R"(\\-)"), "-");
}

// The text of each `.SS NAME` subsection, and the synopsis, of the page.
std::map<std::string, std::string> Sections(const std::string& page) {
  std::map<std::string, std::string> sections;
  std::string* current = nullptr;
  std::istringstream in(page);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".SH SYNOPSIS")) {
      current = &sections["SYNOPSIS"];
    } else if (line.starts_with(".SS ")) {
      current = &sections[line.substr(4)];
    } else if (line.starts_with(".SH ")) {
      current = nullptr;
    } else if (current != nullptr) {
      *current += line + "\n";
    }
  }
  return sections;
}

TEST(ManPageTest, EveryCommandOfTheHelpIsDescribedWithItsOptions) {
  const fs::path page =
      fs::path(__FILE__).parent_path().parent_path().parent_path() / "man" / "veska-data.1";
  const std::map<std::string, std::string> sections = Sections(PageText(page));
  ASSERT_TRUE(sections.contains("SYNOPSIS")) << page;
  const std::string help = Help({"--help"});
  const std::string listed = help.substr(help.find("Commands:\n") + 10);
  int commands = 0;
  std::istringstream lines(listed.substr(0, listed.find("\n\n")));
  for (std::string summary; std::getline(lines, summary);) {
    const std::vector<std::string> words = Words(summary);
    if (words.empty()) continue;
    ++commands;
    const std::string& name = words[0];
    SCOPED_TRACE(summary);
    // The command's own help: its name with the options its summary leads with.
    std::vector<std::string> asked{name};
    for (std::size_t i = 1; i < words.size() && words[i].starts_with("--"); ++i) {
      asked.push_back(words[i]);
    }
    asked.push_back("--help");
    ASSERT_TRUE(sections.contains(name)) << "no .SS " << name << " in " << page;
    const std::string& section = sections.at(name);
    EXPECT_THAT(sections.at("SYNOPSIS"), HasSubstr("veska-data " + name));
    std::set<std::string> options = Options(summary);
    options.merge(Options(Help(asked)));
    for (const std::string& option : options) {
      EXPECT_THAT(section, HasSubstr(option)) << "in .SS " << name;
    }
  }
  EXPECT_GE(commands, 8);  // init, import, export (twice), check, rebuild, say, schedule, stats
}

}  // namespace
}  // namespace veska::tools
