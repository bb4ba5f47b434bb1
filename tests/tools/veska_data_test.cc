// veska-data end to end on a temporary working directory: import and export round trips,
// refused input, imports killed at every stage, damage found by check, the starter data.
#include "veska_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "decks.h"
#include "learning/review_history.h"
#include "platform/cp866.h"
#include "platform/critical_error.h"
#include "platform/dos_error.h"
#include "platform/file_system.h"
#include "platform/real_clock.h"
#include "review_commands.h"
#include "storage/fileops.h"
#include "storage/records.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/forwarding_file_system.h"
#include "tests/support/pausing_file_system.h"
#include "tests/tools/tool_home_fixture.h"
#include "wording.h"

namespace veska::tools {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// Every file of DAT/ with its bytes: "nothing changed" means this map is unchanged. The
// lock file that the commands take is left out: it is made by the first and holds nothing.
std::map<std::string, std::string> Snapshot(const fs::path& dat) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dat)) {
    if (entry.path().filename() == "IMPORT.LCK") continue;
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? ReadAll(entry.path()) : std::string("<dir>");
  }
  return files;
}

class VeskaDataTest : public ToolHomeTest {
 protected:
  struct Result {
    int code;
    std::string out, err;
  };

  Result ImportText(const std::string& text, const std::string& name = "input.tsv") {
    WriteAll(home_ / name, text);
    std::ostringstream out, err;
    const int code = Import(options_, (home_ / name).string(), out, err);
    return {code, out.str(), err.str()};
  }
  Result ImportCards(const fs::path& path, const CardImport& cards, bool skip_bad = false) {
    std::ostringstream out, err;
    const int code = Import(options_, path.string(), out, err, cards, skip_bad);
    return {code, out.str(), err.str()};
  }
  Result ExportText(bool affects = false) {
    std::ostringstream out, err;
    const int code = Export(options_, affects, "-", out, err);
    return {code, out.str(), err.str()};
  }
  Result RunCheck() {
    std::ostringstream out, err;
    const int code = Check(options_, out, err);
    return {code, out.str(), err.str()};
  }
  fs::path dat() const { return home_ / "DAT"; }
};

// The raw record data of every live phrase, as the trainer would read it.
std::vector<std::string> PhraseRecords(const Options& options) {
  RealClock clock;
  AbortingCriticalErrorHandler prompt;
  storage::Engine engine(HostFileSystem(), clock, &prompt, options.owner,
                         options.working_directory);
  std::vector<std::string> records;
  if (engine.PHRASE.OPEN() != 0) return records;
  engine.PHRASE.SET(storage::kPhrKL);
  while (engine.PHRASE.NEXT() == 0)
    records.emplace_back(engine.PHR.data.begin(), engine.PHR.data.end());
  engine.CloseAll();
  return records;
}

// Wordings with how an import stores them and whether the halves that typing it in one
// go gives (its first 35 characters, then the rest) join back into it.
struct WordingCase {
  const char* name;
  std::string wording;        // code page 866
  bool splits;                // false: no halves join back into it
  std::string first, second;  // the split
  bool typed_joins_back;
};

std::vector<WordingCase> WordingCases() {
  const std::string a33(33, 'a'), a34(34, 'a'), a35(35, 'a'), b20(20, 'b'), b34(34, 'b'),
      b35(35, 'b');
  return {
      {"a word across the 35th character",
       Cp("Ну хватит уже, ладно, давай ну возьми иди домой, ёлки зелёные"), true,
       Cp("Ну хватит уже, ладно, давай ну"), Cp("возьми иди домой, ёлки зелёные"), true},
      {"Cyrillic and ё, a space at the 36th",
       Cp("Ёжик, ёлка и её щётка ёмкая стоят у самой двери дома"), true,
       Cp("Ёжик, ёлка и её щётка ёмкая стоят у"), Cp(" самой двери дома"), true},
      {"a space exactly at the 36th", a35 + " " + b34, true, a35, " " + b34, true},
      {"two spaces at the 35th and 36th", a34 + "  " + b34, true, a34, " " + b34, true},
      {"two spaces ending at the 35th", a33 + "  " + b20, true, a33, " " + b20, false},
      {"two spaces ending at the 35th of 70", a33 + "  " + b35, false, "", "", false},
      {"70 characters without a space", a35 + b35, true, a35, b35, true},
      {"a blank second half", "Short one.", true, "Short one.", "", true},
      {"trailing spaces are padding", "trailing   ", true, "trailing", "", true},
      {"the last space leaving at most 35 after it", "one two three four five six seven eight nine",
       true, "one two three four five six seven", "eight nine", true},
      {"a space too early to cut at", "aa " + std::string(40, 'x'), true,
       "aa " + std::string(32, 'x'), std::string(8, 'x'), true},
  };
}

TEST(WordingTest, ImportSplitsAndExportJoinsBackLetterForLetter) {
  for (const WordingCase& c : WordingCases()) {
    SCOPED_TRACE(c.name);
    const std::string wording(storage::TrimRight(c.wording));
    const auto split = SplitWording(c.wording);
    ASSERT_EQ(split.has_value(), c.splits);
    if (split) {
      EXPECT_EQ(Cp866ToUtf8(split->first), Cp866ToUtf8(c.first));
      EXPECT_EQ(Cp866ToUtf8(split->second), Cp866ToUtf8(c.second));
      EXPECT_EQ(Cp866ToUtf8(JoinWording(split->first, split->second)), Cp866ToUtf8(wording));
    }
    // Typed in one go in the phrase form; the halves as the record pads them.
    std::string typed = wording;
    typed.resize(2 * kHalfLength, ' ');
    const std::string joined = JoinWording(typed.substr(0, kHalfLength), typed.substr(kHalfLength));
    EXPECT_EQ(joined == wording, c.typed_joins_back) << Cp866ToUtf8(joined);
  }
  // Halves that no import gives: a first half ended early reads on after one space.
  struct Join {
    std::string first, second, line;
  } joins[] = {
      {"Hello" + std::string(30, ' '), "world" + std::string(30, ' '), "Hello world"},
      {std::string(35, ' '), "second only", " second only"},
      {"first only", std::string(35, ' '), "first only"},
  };
  for (const Join& j : joins) EXPECT_EQ(JoinWording(j.first, j.second), j.line);
}

TEST_F(VeskaDataTest, PhrasesRoundTripThroughExportAndImport) {
  const std::string a35(35, 'A');
  const std::string input =
      "number\tenglish\trussian\taffect\n"
      "7\tGood morning!\tДоброе утро!\t02\n"
      "00008\tNo Russian yet\t\t\n"  // blank halves and no affect
      "9\t" +
      a35 + " " + std::string(34, 'b') + "\tЁлка и ёж - " + Repeat("ж", 20) +
      "\t01\n"
      "10\t" +
      a35 +
      "continued without a space\tОк\tab\n"
      "99999\tLast\tПоследняя\t  \n";
  const Result imported = ImportText(input);
  ASSERT_EQ(imported.code, 0) << imported.err;
  const std::vector<std::string> records = PhraseRecords(options_);
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].substr(0, 5), "00007");
  EXPECT_EQ(records[2].substr(5, 35), a35);  // the 35-character first half

  const Result exported = ExportText();
  ASSERT_EQ(exported.code, 0) << exported.err;
  EXPECT_THAT(exported.out,
              HasSubstr("number\tenglish\trussian\taffect\n7\tGood morning!\tДоброе утро!\t02\n"));
  fs::remove_all(dat());
  fs::create_directory(dat());
  ASSERT_EQ(ImportText(exported.out).code, 0);
  EXPECT_EQ(PhraseRecords(options_), records);
  EXPECT_EQ(ExportText().out, exported.out);
}

// Every wording of the table as the phrase form stores it when typed in one go (given as
// halves, the 6-column form) and as imported (the 4-column form), under the lowest, zero
// and the highest numbers a record can hold: export writes each wording as written, and
// the export imported into an empty directory exports again to the same file.
TEST_F(VeskaDataTest, WordingsAndNumbersComeBackAsWritten) {
  std::string typed_file, imported_file, expected;
  std::vector<std::string> typed_numbers{"-9999", "0"}, imported_numbers{"99999"};
  for (int n = 2; typed_numbers.size() < WordingCases().size(); ++n) {
    typed_numbers.push_back(std::to_string(n));
  }
  for (int n = 100; imported_numbers.size() < WordingCases().size(); ++n) {
    imported_numbers.push_back(std::to_string(n));
  }
  std::map<std::string, std::string> wanted;  // number -> the wording export must write
  std::size_t i = 0;
  for (const WordingCase& c : WordingCases()) {
    std::string typed(storage::TrimRight(c.wording));
    const std::string utf8 = Cp866ToUtf8(typed);
    typed.resize(2 * kHalfLength, ' ');
    const std::string first = Cp866ToUtf8(typed.substr(0, kHalfLength));
    const std::string second = Cp866ToUtf8(typed.substr(kHalfLength));
    typed_file +=
        typed_numbers[i] + "\t" + first + "\t" + second + "\t" + first + "\t" + second + "\t01\n";
    if (c.typed_joins_back) wanted[typed_numbers[i]] = utf8;
    if (c.splits) {
      imported_file += imported_numbers[i] + "\t" + utf8 + "\t" + utf8 + "\t02\n";
      wanted[imported_numbers[i]] = utf8;
    }
    ++i;
  }
  const Result typed = ImportText(typed_file, "typed.tsv");
  ASSERT_EQ(typed.code, 0) << typed.err;
  const Result imported = ImportText(imported_file, "imported.tsv");
  ASSERT_EQ(imported.code, 0) << imported.err;

  const Result exported = ExportText();
  ASSERT_EQ(exported.code, 0) << exported.err;
  for (const auto& [number, wording] : wanted) {
    EXPECT_THAT(exported.out, HasSubstr("\n" + number + "\t" + wording + "\t" + wording + "\t0"))
        << number;
  }
  EXPECT_THAT(exported.out, HasSubstr("number\tenglish\trussian\taffect\n-9999\t"));
  fs::remove_all(dat());
  fs::create_directory(dat());
  const Result again = ImportText(exported.out, "export.tsv");
  ASSERT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(ExportText().out, exported.out);
}

TEST_F(VeskaDataTest, AffectsAndCsvImport) {
  ASSERT_EQ(
      ImportText("code,name\n01,\"радость, удача\"\nab,\"say \"\"hi\"\"\"\n", "affects.csv").code,
      0);
  EXPECT_EQ(ExportText(true).out, "code\tname\n01\tрадость, удача\nab\tsay \"hi\"\n");
  // Codes are unique regardless of Latin case, against the file too.
  const Result again = ImportText("AB\tдругое\n");
  EXPECT_EQ(again.code, 1);
  EXPECT_THAT(again.err, HasSubstr("input.tsv:1: affect code 'AB' is already in the catalogue"));
}

// The sample decks of tests/tools/decks, as other flashcard programs export them: tab
// separated with HTML, comma separated with quotes, semicolon separated with a byte
// order mark and CR LF.
TEST_F(VeskaDataTest, DecksOfOtherTrainersImportAsPhrasesAndRoundTrip) {
  ASSERT_EQ(ImportText("01\tБЕЗ ЭМОЦИЙ\nab\tЕДА\n").code, 0);
  const Result one = ImportText("41\tAlready here\tУже есть\t01\n");
  ASSERT_EQ(one.code, 0);
  EXPECT_THAT(one.out, ::testing::StartsWith("Imported 1 phrase into "));
  const fs::path decks = fs::path(__FILE__).parent_path() / "decks";
  struct Deck {
    const char* name;
    CardImport cards;
  } imports[] = {
      {"travel.txt", {CardOrder::kEnglishRussian, ""}},  // the default affect, 01
      {"phrases.csv", {CardOrder::kEnglishRussian, "01"}},
      {"food.txt", {CardOrder::kRussianEnglish, "AB"}},  // as the catalogue spells it
  };
  for (const Deck& deck : imports) {
    const Result r = ImportCards(decks / deck.name, deck.cards);
    EXPECT_EQ(r.code, 0) << deck.name << ": " << r.err;
  }
  const Result exported = ExportText();
  EXPECT_EQ(exported.out,
            "number\tenglish\trussian\taffect\n"
            "41\tAlready here\tУже есть\t01\n"
            "42\tWhere is the station?\tГде вокзал?\t01\n"
            "43\tHow much does it cost?\tСколько это стоит?\t01\n"
            "44\tI'd like a cup of tea, please.\tМне чашку чая, пожалуйста.\t01\n"
            "45\tFish & chips <hot>\t\"Рыба\" №1\t01\n"
            "46\tI am going home, because I am tired\tЯ иду домой, потому что устал\t01\n"
            "47\tHe said \"hello\"\tОн сказал \"привет\"\t01\n"
            "48\tThank you\tСпасибо\t01\n"
            "49\tBread\tХлеб\tab\n"
            "50\tApple\tЯблоко\tab\n"
            "51\tSalt; pepper\tСоль и перец\tab\n");
  EXPECT_EQ(RunCheck().code, 0);
  fs::remove_all(dat());
  fs::create_directory(dat());
  ASSERT_EQ(ImportText(exported.out).code, 0);
  EXPECT_EQ(ExportText().out, exported.out);
}

TEST_F(VeskaDataTest, DeckProblemsAreAllReportedAndNothingIsImported) {
  ASSERT_EQ(ImportText("01\tБЕЗ ЭМОЦИЙ\n").code, 0);
  ASSERT_EQ(ImportText("5\tFive\tПять\t01\n").code, 0);
  const auto before = Snapshot(dat());
  const std::string deck = "#separator:tab\n#html:true\nHello\tПривет\n";
  struct Case {
    const char* name;
    std::string text;
    std::optional<CardImport> cards;
    std::vector<std::string> reported;
  } cases[] = {
      {"a deck without --phrases",
       deck,
       std::nullopt,
       {"like a deck exported from another flashcard program",
        "--phrases english,russian (or --phrases russian,english)"}},
      {"an affect the catalogue lacks",
       deck,
       CardImport{CardOrder::kEnglishRussian, "zz"},
       {"affect code 'zz' (--affect) is not in the catalogue"}},
      {"every bad line of a deck",
       "#separator:tab\n#html:maybe\n#html:true\n<b>" + std::string(71, 'x') +
           "</b>\tДлинно\nPrice &#8364;5\tЦена\nOne\tОдин\tthree\n<i>Good</i>\tХорошо\n",
       CardImport{},
       {"cards.txt:2: html 'maybe' is not true or false",
        "cards.txt:4: English wording has 71 characters",
        "cards.txt:5: English wording: character '€' (U+20AC) is not in code page 866",
        "cards.txt:6: 3 columns; a card has 2", "cards.txt: 4 bad lines; nothing was imported"}},
      {"a table whose first line has the wrong column count",
       "1\t2\t3\n6\tSix\tШесть\t01\n7\tx\n",
       std::nullopt,
       {"cards.txt:1: 3 columns where the file has 4",
        "cards.txt:3: 2 columns where the file has 4", "2 bad lines"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(home_ / "cards.txt", c.text);
    const Result r =
        c.cards ? ImportCards(home_ / "cards.txt", *c.cards) : ImportText(c.text, "cards.txt");
    EXPECT_EQ(r.code, 1);
    for (const std::string& text : c.reported) EXPECT_THAT(r.err, HasSubstr(text));
    EXPECT_EQ(Snapshot(dat()), before);
  }
  // Numbers end at 99999: cards that would pass it are refused as a whole.
  ASSERT_EQ(ImportText("99998\tHigh\tВысоко\t01\n").code, 0);
  WriteAll(home_ / "cards.txt", "a\tа\nb\tб\nc\tв\n");
  const Result full = ImportCards(home_ / "cards.txt", {});
  EXPECT_EQ(full.code, 1);
  EXPECT_THAT(full.err, HasSubstr("its 3 cards would be numbered 99999 to 100001"));
  EXPECT_EQ(PhraseRecords(options_).size(), 2u);
}

// A deck whose cards hold sound and image references, empty sides and typographic
// characters (tests/tools/decks/media.txt): the references are taken out, the characters
// written as the trainer takes them typed, and a card left with an empty side is a bad
// line. Without --skip-bad nothing is imported; with it the good cards are, numbered
// without gaps, and the exit status still says that lines were skipped.
TEST_F(VeskaDataTest, DeckJunkIsTakenOutOrReportedAndSkipBadImportsTheRest) {
  ASSERT_EQ(ImportText("01\tБЕЗ ЭМОЦИЙ\n").code, 0);
  const fs::path deck = fs::path(__FILE__).parent_path() / "decks" / "media.txt";
  const char* const bad_lines[] = {
      "media.txt:5: the English side is empty once the card's sound and image references are "
      "taken out\n",
      "media.txt:6: the Russian side is empty\n",
      "media.txt:9: English wording: character '€' (U+20AC) is not in code page 866, and "
      "nothing stands for it there\n",
  };
  const auto before = Snapshot(dat());
  const Result refused = ImportCards(deck, {});
  EXPECT_EQ(refused.code, 1);
  for (const char* line : bad_lines) EXPECT_THAT(refused.err, HasSubstr(line));
  EXPECT_THAT(refused.err,
              HasSubstr("media.txt: 3 bad lines; nothing was imported (--skip-bad imports the "
                        "good lines and skips these).\n"));
  EXPECT_EQ(Snapshot(dat()), before);

  const Result skipped = ImportCards(deck, {}, /*skip_bad=*/true);
  EXPECT_EQ(skipped.code, 1);
  for (const char* line : bad_lines) EXPECT_THAT(skipped.err, HasSubstr(line));
  EXPECT_THAT(skipped.err,
              HasSubstr("media.txt: 3 bad lines skipped, listed above; the other lines were "
                        "imported.\n"));
  EXPECT_THAT(skipped.out, HasSubstr("Imported 4 phrases into "));
  // The counts are those of the cards imported: the skipped line 5 had an image too.
  EXPECT_THAT(skipped.out, HasSubstr("Taken out of the cards (the trainer cannot play or show "
                                     "them): 2 sound references and 1 image.\n"));
  EXPECT_THAT(skipped.out, HasSubstr("Written as code page 866 has them: « as \" once, » as \" "
                                     "once, é as e once, — as - once, ’ as ' twice, … as ... "
                                     "once.\n"));
  EXPECT_EQ(ExportText().out,
            "number\tenglish\trussian\taffect\n"
            "1\tHello\tПривет\t01\n"
            "2\tDon't worry - it's fine...\t\"Не волнуйся\", всё хорошо\t01\n"
            "3\tA cafe au lait, please\tКофе с молоком, пожалуйста\t01\n"
            "4\tSee you soon\tДо скорого\t01\n");

  // A bad header line misreads the lines after it: the deck is refused, skipped or not.
  WriteAll(home_ / "cards.txt", "#separator:tab\n#html:maybe\nBye\tПока\n");
  const auto imported = Snapshot(dat());
  const Result bad_header = ImportCards(home_ / "cards.txt", {}, /*skip_bad=*/true);
  EXPECT_EQ(bad_header.code, 1);
  EXPECT_THAT(bad_header.err, HasSubstr("cards.txt:2: html 'maybe' is not true or false\n"));
  EXPECT_THAT(bad_header.err, HasSubstr("cards.txt: 1 bad line; nothing was imported.\n"));
  EXPECT_EQ(Snapshot(dat()), imported);

  // A table of the tool's own takes the stand-ins too, but keeps text that only a deck's
  // media would be, and skips a duplicate number with --skip-bad like any bad line.
  WriteAll(home_ / "own.tsv", "7\tDon’t [sound:x]\tНе надо\t01\n4\tAgain\tСнова\t01\n");
  std::ostringstream out, err;
  EXPECT_EQ(Import(options_, (home_ / "own.tsv").string(), out, err, std::nullopt, true), 1);
  EXPECT_THAT(out.str(), HasSubstr("Written as code page 866 has them: ’ as ' once.\n"));
  EXPECT_THAT(err.str(), HasSubstr("own.tsv:2: number 4 is already in the dictionary\n"));
  EXPECT_THAT(ExportText().out, HasSubstr("\n7\tDon't [sound:x]\tНе надо\t01\n"));
}

// The import's options on the command line, with the settings in the environment: an
// affect code of one digit is taken with its leading zero, --skip-bad goes with a deck.
TEST_F(VeskaDataTest, ImportCommandLineTakesAnAffectDigitAndSkipBad) {
  ASSERT_EQ(ImportText("01\tБЕЗ ЭМОЦИЙ\n07\tдружба\n").code, 0);
  WriteAll(home_ / "cards.txt", "#separator:tab\nFriend\tДруг\nNo Russian\t\n");
  ::setenv("VESKA_HOME", home_.c_str(), 1);
  ::setenv("VESKA_OWNER", options_.owner.c_str(), 1);
  std::vector<std::string> args{"veska-data", "import",          (home_ / "cards.txt").string(),
                                "--phrases",  "english,russian", "--affect",
                                "7",          "--skip-bad"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  std::ostringstream out, err;
  const int code = Main(static_cast<int>(argv.size()), argv.data(), out, err);
  ::unsetenv("VESKA_HOME");
  ::unsetenv("VESKA_OWNER");
  EXPECT_EQ(code, 1) << err.str();
  EXPECT_THAT(err.str(), HasSubstr("cards.txt:3: the Russian side is empty"));
  EXPECT_EQ(ExportText().out, "number\tenglish\trussian\taffect\n1\tFriend\tДруг\t07\n");
}

TEST_F(VeskaDataTest, EveryBadLineIsReportedAndNothingIsImported) {
  ASSERT_EQ(ImportText("number\tenglish\trussian\taffect\n5\tFive\tПять\t01\n").code, 0);
  const auto before = Snapshot(dat());
  const std::string long71(71, 'x');
  struct Case {
    std::string line, reason;
  } cases[] = {
      {"6\t" + long71 + "\tДлинно\t01", "English wording has 71 characters, at most 70 fit"},
      {"6\tok\t" + Repeat("я", 71) + "\t01", "Russian wording has 71 characters"},
      {"6\tPrice €5\tЦена\t01", "English wording: character '€' (U+20AC) is not in code page 866"},
      {"6\tTab\x01here\tТаб\t01", "English wording: control character U+0001"},
      {"6\tBad \xC3 UTF\tПлохо\t01", "English wording: malformed UTF-8"},
      {"-10000\tLow\tНиже\t01", "number '-10000' is not a whole number from -9999 to 99999"},
      {"6\t" + std::string(33, 'a') + "  " + std::string(35, 'b') + "\tПробелы\t01",
       "English wording: the spaces at characters 34-35 cannot all be kept"},
      {"100000\tBig\tБольшое\t01", "number '100000' is not a whole number"},
      {"x7\tLetters\tБуквы\t01", "number 'x7' is not a whole number"},
      {"5\tFive again\tСнова\t01", "number 5 is already in the dictionary"},
      {"6\tThree columns\tТри", "3 columns where the file has 4"},
      {"6", "1 column where the file has 4"},
      {"6\tAffect\tАффект\t1", "affect code '1' must be 2 characters"},
      {"6\tAffect\tАффект\t123", "affect code '123' must be 2 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Result r =
        ImportText("number\tenglish\trussian\taffect\n7\tGood\tХорошо\t01\n" + c.line + "\n");
    EXPECT_EQ(r.code, 1);
    EXPECT_THAT(r.err, HasSubstr("input.tsv:3: " + c.reason));
    EXPECT_EQ(Snapshot(dat()), before);
  }
  // All bad lines of one file are listed, a duplicate within the file with its first line.
  const Result r = ImportText("8\tA\tА\t01\n9\tB\tБ\t1\n8\tC\tВ\t01\n10\t" + long71 + "\tГ\t01\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_THAT(r.err, HasSubstr("input.tsv:2: affect code"));
  EXPECT_THAT(r.err, HasSubstr("input.tsv:3: number 8 is already on line 1"));
  EXPECT_THAT(r.err, HasSubstr("input.tsv:4: English wording has 71"));
  EXPECT_THAT(r.err, HasSubstr("3 bad lines; nothing was imported"));
  EXPECT_EQ(Snapshot(dat()), before);
  // Malformed CSV and an unknown shape.
  EXPECT_THAT(ImportText("1,\"open,x,01\n", "bad.csv").err,
              HasSubstr("bad.csv:1: a quoted field is not closed"));
  EXPECT_THAT(ImportText("1\t2\t3\n").err, HasSubstr("input.tsv:1: 3 columns; expected 2"));
  // Text saved as UTF-16 (with its byte order mark, either way round) is named as such.
  for (std::string_view mark : {"\xFF\xFE", "\xFE\xFF"}) {
    const Result utf16 = ImportText(std::string(mark) + std::string("1\0\t\0", 4), "input.txt");
    EXPECT_EQ(utf16.code, 1);
    EXPECT_THAT(utf16.err, ::testing::EndsWith(
                               "input.txt is UTF-16 text; save it as UTF-8 and import it again\n"));
  }
  EXPECT_EQ(Snapshot(dat()), before);
}

// What cannot be a table is refused before anything is read from it without end: a
// directory, a device (/dev/zero never ends), a FIFO, and a file with a line longer than
// 64 KiB, named by its number.
TEST_F(VeskaDataTest, ImportRefusesWhatIsNoTableFile) {
  ASSERT_EQ(ImportText("1\tOne\tОдин\t01\n").code, 0);
  const auto before = Snapshot(dat());
  fs::create_directory(home_ / "folder");
  ASSERT_EQ(::mkfifo((home_ / "fifo").c_str(), 0600), 0);
  WriteAll(home_ / "long.tsv", "2\tTwo\tДва\t01\r\n3\t" + std::string(64 * 1024, 'x') + "\n");
  WriteAll(home_ / "longest.tsv", "2\t" + std::string(64 * 1024 - 2, 'x') + "\n");
  const struct {
    std::string file, said;
  } cases[] = {
      {(home_ / "folder").string(), " is a directory, not a file of text"},
      {"/dev/zero", "veska-data: /dev/zero is a device, not a file of text"},
      {(home_ / "fifo").string(), " is a FIFO (a pipe), not a file of text"},
      {(home_ / "long.tsv").string(),
       "long.tsv: line 2 is longer than 65536 bytes (is it a table of phrases?); nothing was "
       "imported.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::ostringstream out, err;
    EXPECT_EQ(Import(options_, c.file, out, err), exit_code::kProblems);
    EXPECT_THAT(err.str(), HasSubstr(c.said));
    EXPECT_EQ(Snapshot(dat()), before);
  }
  // A line of 64 KiB is read (and refused for its too long wording, as any).
  std::ostringstream out, err;
  EXPECT_EQ(Import(options_, (home_ / "longest.tsv").string(), out, err), exit_code::kProblems);
  EXPECT_THAT(err.str(), Not(HasSubstr("longer than")));
}

// The files an import replaces keep their permissions, whatever the umask; a symbolic
// link among them is refused, naming it, instead of being replaced by a plain file.
TEST_F(VeskaDataTest, ReplacedFilesKeepTheirModeAndLinksAreRefused) {
  ASSERT_EQ(ImportText("1\tOne\tОдин\t01\n").code, 0);
  const char* names[] = {"PHRASE.DAT", "PHRASE.K01", "PHRASE.K02", "PHRASE.UPD"};
  for (const char* name : names) {
    fs::permissions(dat() / name, fs::perms::owner_read | fs::perms::owner_write);
  }
  const mode_t umask = ::umask(0);
  const Result more = ImportText("2\tTwo\tДва\t01\n");
  ::umask(umask);
  ASSERT_EQ(more.code, 0) << more.err;
  for (const char* name : names) {
    struct stat st;
    ASSERT_EQ(::stat((dat() / name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }

  fs::create_directory(home_ / "elsewhere");
  fs::rename(dat() / "PHRASE.K01", home_ / "elsewhere" / "PHRASE.K01");
  fs::create_symlink(home_ / "elsewhere" / "PHRASE.K01", dat() / "PHRASE.K01");
  const auto before = Snapshot(dat());
  const std::string target = ReadAll(home_ / "elsewhere" / "PHRASE.K01");
  const Result linked = ImportText("3\tThree\tТри\t01\n");
  EXPECT_EQ(linked.code, exit_code::kBusy);
  EXPECT_THAT(linked.err, HasSubstr("veska-data: " + (dat() / "PHRASE.K01").string() +
                                    " is a symbolic link; an import replaces the file"));
  EXPECT_TRUE(fs::is_symlink(dat() / "PHRASE.K01"));
  EXPECT_EQ(Snapshot(dat()), before);
  EXPECT_EQ(ReadAll(home_ / "elsewhere" / "PHRASE.K01"), target);
}

TEST_F(VeskaDataTest, RefusedWhileAnotherProgramHoldsTheFiles) {
  ASSERT_EQ(ImportText("1\tOne\tОдин\t01\n").code, 0);
  const auto before = Snapshot(dat());
  RealClock clock;
  AbortingCriticalErrorHandler prompt;
  storage::Engine trainer(HostFileSystem(), clock, &prompt, options_.owner, home_.string());
  ASSERT_EQ(trainer.PHRASE.OPEN(), 0);
  const Result r = ImportText("2\tTwo\tДва\t01\n");
  EXPECT_EQ(r.code, 3);
  EXPECT_THAT(r.err, HasSubstr("in use by another program"));
  std::ostringstream out, err;
  EXPECT_EQ(Rebuild(options_, out, err), 3);
  trainer.CloseAll();
  EXPECT_EQ(Snapshot(dat()), before);
}

// An import of a deck of 300 cards into a file holding 10 phrases, killed at one point in
// a child process. Afterwards (the next command recovers) the files hold the 10 or all
// 310, and pass check, and the deck is recorded when the phrases are there.
TEST_F(VeskaDataTest, KilledImportLeavesTheOldFilesOrTheWholeImport) {
  std::string first;
  for (int n = 1; n <= 10; ++n) {
    first += std::to_string(n) + "\tPhrase number " + std::to_string(n) + "\tФраза " +
             std::to_string(n) + "\t01\n";
  }
  struct Case {
    int after_record;  // 0: not during the adding
    CommitStep step;
    int index;
    bool expect_new;
    bool trainer_opens_first = false;  // the trainer starts before veska-data runs again
    bool retried = false;              // the next run is the same import again, not check
  } cases[] = {
      {1, CommitStep::kMarkerSet, -1, false},
      {150, CommitStep::kMarkerSet, -1, false},
      {0, CommitStep::kMarkerSet, 0, false},
      {0, CommitStep::kMarkerSet, 0, false, true},
      {0, CommitStep::kJournalWritten, 0, true},
      {0, CommitStep::kJournalWritten, 0, false, true},
      {0, CommitStep::kFileRenamed, 0, true},
      {0, CommitStep::kFileRenamed, 0, true, true},  // new data file, old keys
      {0, CommitStep::kFileRenamed, 2, true},
      {0, CommitStep::kFileRenamed, 4, true},  // the files in place, the deck not recorded
      {150, CommitStep::kMarkerSet, -1, false, false, true},
      {0, CommitStep::kJournalWritten, 0, true, false, true},
      {0, CommitStep::kFileRenamed, 2, true, false, true},
      {0, CommitStep::kFileRenamed, 4, true, false, true},
  };
  // The 300 are a deck's cards: the deck must come with them, and a retry must neither
  // lose it nor add the cards twice.
  std::string cards;
  for (int n = 11; n <= 310; ++n) {
    cards += "Phrase number " + std::to_string(n) + "\tФраза " + std::to_string(n) + "\n";
  }
  WriteAll(home_ / "more.txt", cards);
  const auto import_cards = [&](const Options& options) {
    CardImport deck;
    deck.deck = "more";
    std::ostringstream out, err;
    return Result{Import(options, (home_ / "more.txt").string(), out, err, deck), out.str(),
                  err.str()};
  };
  const auto deck_size = [&] {
    learning::ReviewHistory history(learning::HistoryPath(options_.working_directory));
    return history.DeckPhrases("more").size();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "record " << c.after_record << " step " << static_cast<int>(c.step) << " index "
                 << c.index << (c.retried ? " retried" : ""));
    fs::remove_all(dat());
    fs::create_directory(dat());
    fs::remove(learning::HistoryPath(options_.working_directory));
    ASSERT_EQ(ImportText(first).code, 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Options killed = options_;
      killed.after_record = [&](int n) {
        if (n == c.after_record) ::kill(::getpid(), SIGKILL);
      };
      killed.commit = [&](CommitStep step, int index) {
        if (c.after_record == 0 && step == c.step && index == c.index) ::kill(::getpid(), SIGKILL);
      };
      import_cards(killed);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    if (c.trainer_opens_first) {
      RealClock clock;
      AbortingCriticalErrorHandler prompt;
      storage::Engine trainer(HostFileSystem(), clock, &prompt, options_.owner, home_.string());
      if (trainer.PHRASE.OPEN() == storage::err::kKeyFileMustBeRebuilt) {
        ASSERT_EQ(trainer.PHRASE.BUILD(), 0);
      }
      trainer.CloseAll();
    }

    if (c.retried) {
      const Result retry = import_cards(options_);  // recovers first
      EXPECT_EQ(retry.code, 0) << retry.out << retry.err;
    }
    const Result check = RunCheck();  // recovers first
    EXPECT_THAT(check.out, HasSubstr("PHRASE.DAT: consistent")) << check.out << check.err;
    EXPECT_FALSE(fs::exists(dat() / "IMPORT.TMP"));
    EXPECT_FALSE(fs::exists(dat() / "IMPORT.JNL"));
    const bool imported = c.expect_new || c.retried;
    EXPECT_EQ(PhraseRecords(options_).size(), imported ? 310u : 10u);
    EXPECT_EQ(deck_size(), imported ? 300u : 0u);
  }
}

// While an import is stopped at one of its steps, another command of veska-data runs:
// it is told that the files are in use and changes nothing, least of all the import's
// staged copy; the import then ends as if alone, its deck recorded, and nothing reports
// an interrupted import.
TEST_F(VeskaDataTest, ACommandDuringAnImportLeavesItAlone) {
  std::string first, cards;
  for (int n = 1; n <= 10; ++n)
    first += std::to_string(n) + "\tPhrase " + std::to_string(n) + "\tФраза\t01\n";
  for (int n = 1; n <= 300; ++n) cards += "Card " + std::to_string(n) + "\tКарта\n";
  WriteAll(home_ / "more.txt", cards);
  WriteAll(home_ / "other.tsv", "500\tOther\tДругое\t01\n");
  using Call = testing::PausingFileSystem::Call;
  const auto renaming = [](const std::string& name) {
    return [name](Call call, const std::string& path) {
      return call == Call::kRename && path.ends_with(name);
    };
  };
  const struct {
    const char* name;
    testing::PausingFileSystem::Match match;
  } points[] = {
      {"staging",
       [](Call call, const std::string& path) {
         return call == Call::kOpen && path.ends_with("IMPORT.TMP/DAT/PHRASE.K01");
       }},
      {"after the commit marker", renaming("/IMPORT.JNL.NEW")},
      {"during the renames", renaming("IMPORT.TMP/DAT/PHRASE.K02")},
  };
  using Run = std::function<int(std::ostream&, std::ostream&)>;
  const std::pair<const char*, Run> others[] = {
      {"check", [&](std::ostream& out, std::ostream& err) { return Check(options_, out, err); }},
      {"export", [&](std::ostream& out,
                     std::ostream& err) { return Export(options_, false, "-", out, err); }},
      {"find",
       [&](std::ostream& out, std::ostream& err) { return Find(options_, "Card", out, err); }},
      {"rebuild",
       [&](std::ostream& out, std::ostream& err) { return Rebuild(options_, out, err); }},
      {"import",
       [&](std::ostream& out, std::ostream& err) {
         return Import(options_, (home_ / "other.tsv").string(), out, err);
       }},
      {"decks",
       [&](std::ostream& out, std::ostream& err) { return ListDecks(options_, out, err); }},
      {"schedule (the review's reading)",
       [&](std::ostream& out, std::ostream& err) { return Schedule(options_, 1, 0, out, err); }},
  };
  for (const auto& point : points) {
    for (const auto& [other, run] : others) {
      SCOPED_TRACE(::testing::Message() << other << " " << point.name);
      fs::remove_all(dat());
      fs::create_directory(dat());
      fs::remove(learning::HistoryPath(options_.working_directory));
      ASSERT_EQ(ImportText(first).code, 0);

      testing::PausingFileSystem pausing(HostFileSystem(), point.match);
      Options importing(pausing);
      importing.working_directory = options_.working_directory;
      importing.owner = options_.owner;
      Result imported;
      std::thread importer([&] {
        CardImport deck;
        deck.deck = "more";
        std::ostringstream out, err;
        imported.code = Import(importing, (home_ / "more.txt").string(), out, err, deck);
        imported.out = out.str();
        imported.err = err.str();
        pausing.Ended();
      });
      if (pausing.WaitUntilPaused()) {
        const auto files = Snapshot(dat());
        const auto staged = fs::exists(dat() / "IMPORT.TMP" / "DAT")
                                ? Snapshot(dat() / "IMPORT.TMP" / "DAT")
                                : std::map<std::string, std::string>{};
        std::ostringstream out, err;
        EXPECT_EQ(run(out, err), exit_code::kBusy) << out.str() << err.str();
        EXPECT_THAT(err.str(), HasSubstr("are in use by another veska-data command"));
        EXPECT_EQ(Snapshot(dat()), files);
        if (!staged.empty()) {
          EXPECT_EQ(Snapshot(dat() / "IMPORT.TMP" / "DAT"), staged);
        }
        pausing.Resume();
      } else {
        ADD_FAILURE() << "the import never reached the pause";
      }
      importer.join();
      EXPECT_EQ(imported.code, 0) << imported.out << imported.err;
      EXPECT_THAT(imported.out, HasSubstr("Deck more: 300 phrases"));
      const Result check = RunCheck();
      EXPECT_EQ(check.code, 0) << check.out << check.err;
      EXPECT_THAT(check.err + imported.err, Not(HasSubstr("interrupted")));
      EXPECT_EQ(PhraseRecords(options_).size(), 310u);
      learning::ReviewHistory history(learning::HistoryPath(options_.working_directory));
      EXPECT_EQ(history.DeckPhrases("more").size(), 300u);
    }
  }
}

// The decks of an import are recorded in the review database: one that cannot take them
// refuses the import before anything changes, and one that refuses them only after the
// files were replaced keeps them in the journal, recorded by the next run, which does not
// import the same cards again.
TEST_F(VeskaDataTest, AnImportAndItsDeckAreOneChange) {
  ASSERT_EQ(ImportText("1\tOne\tОдин\t01\n").code, 0);
  WriteAll(home_ / "more.txt", "Two\tДва\nThree\tТри\n");
  const std::string history_path = learning::HistoryPath(options_.working_directory);
  learning::ReviewHistory{history_path};  // made, empty
  // Another program writing the database holds its write lock.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(history_path.c_str(), &writer), SQLITE_OK);
  const auto hold = [&] {
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  };
  const auto release = [&] { sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr); };
  const auto import_cards = [&](const Options& options) {
    CardImport deck;
    deck.deck = "more";
    std::ostringstream out, err;
    return Result{Import(options, (home_ / "more.txt").string(), out, err, deck), out.str(),
                  err.str()};
  };

  hold();
  const auto before = Snapshot(dat());
  const Result refused = import_cards(options_);
  EXPECT_EQ(refused.code, 1);
  EXPECT_THAT(refused.err, HasSubstr("the decks of the import cannot be recorded ("));
  EXPECT_THAT(refused.err, HasSubstr("database is locked); nothing was imported.\n"));
  EXPECT_EQ(Snapshot(dat()), before);
  release();

  Options locking = options_;
  locking.commit = [&](CommitStep step, int index) {
    if (step == CommitStep::kFileRenamed && index == 4) hold();
  };
  const Result late = import_cards(locking);
  release();
  EXPECT_EQ(late.code, 1);
  EXPECT_THAT(late.err,
              HasSubstr("the next run of veska-data records them (do not import the file again)"));
  EXPECT_EQ(PhraseRecords(options_).size(), 3u);
  EXPECT_TRUE(fs::exists(dat() / "IMPORT.JNL"));

  const Result retry = import_cards(options_);
  EXPECT_EQ(retry.code, 0) << retry.err;
  EXPECT_THAT(retry.err, HasSubstr("Deck more: 2 phrases"));
  EXPECT_THAT(retry.out, HasSubstr("they were not imported again"));
  EXPECT_EQ(PhraseRecords(options_).size(), 3u);
  EXPECT_FALSE(fs::exists(dat() / "IMPORT.JNL"));
  sqlite3_close(writer);
  learning::ReviewHistory history(history_path);
  EXPECT_EQ(history.DeckPhrases("more"), (std::vector<int>{2, 3}));
}

// The same import of 300 phrases into 10, through a file system that fails one write
// with no space (the import is refused) or loses the power after it (the files hold
// what was written until then). Either way the next command finds the 10 phrases or all
// 310, and consistent files.
TEST_F(VeskaDataTest, FailedOrCutWritesLeaveTheOldFilesOrTheWholeImport) {
  std::string first, second;
  for (int n = 1; n <= 310; ++n) {
    (n <= 10 ? first : second) +=
        std::to_string(n) + "\tPhrase " + std::to_string(n) + "\tФраза\t01\n";
  }
  WriteAll(home_ / "more.tsv", second);
  const auto fresh = [&] {
    fs::remove_all(dat());
    fs::create_directory(dat());
    ASSERT_EQ(ImportText(first).code, 0);
  };
  const auto import_through = [&](testing::FaultFileSystem& faults) {
    Options through(faults);
    through.working_directory = options_.working_directory;
    through.owner = options_.owner;
    std::ostringstream out, err;
    return Result{Import(through, (home_ / "more.tsv").string(), out, err), out.str(), err.str()};
  };
  fresh();
  testing::FaultFileSystem counting(HostFileSystem());
  ASSERT_EQ(import_through(counting).code, 0);
  const long writes = counting.writes();
  ASSERT_GT(writes, 100);

  // The first writes, two while the records are added, and each of the last ones, which
  // swap the files and close them.
  std::vector<long> points{0, 1, 2, writes / 3, writes / 2};
  for (long at = writes - 24; at < writes; ++at) points.push_back(at);
  int refused = 0;
  for (const bool power_loss : {false, true}) {
    for (const long at : points) {
      SCOPED_TRACE(::testing::Message() << (power_loss ? "power lost after " : "failed write ")
                                        << at << " of " << writes);
      fresh();
      testing::FaultFileSystem faults(HostFileSystem());
      if (power_loss) {
        faults.PowerLossAfter(at);
      } else {
        faults.FailWrites(testing::FaultFileSystem::Fault::kNoSpace, 1, at);
      }
      const Result r = import_through(faults);
      refused += r.code != 0;
      const Result check = RunCheck();  // recovers first
      EXPECT_EQ(check.code, 0) << check.out << check.err;
      EXPECT_FALSE(fs::exists(dat() / "IMPORT.TMP"));
      EXPECT_FALSE(fs::exists(dat() / "IMPORT.JNL"));
      const std::size_t records = PhraseRecords(options_).size();
      if (power_loss) {
        EXPECT_TRUE(records == 10u || records == 310u) << records;
      } else {
        EXPECT_EQ(records, r.code == 0 ? 310u : 10u) << r.err;
      }
    }
  }
  EXPECT_GT(refused, 0) << "no failed write reached the import";
}

TEST_F(VeskaDataTest, CheckFindsPlantedDamage) {
  std::string phrases;
  for (int n = 1; n <= 60; ++n)
    phrases += std::to_string(n) + "\tWords " + std::to_string(n) + "\tСлова\t01\n";
  const auto prepare = [&] {
    fs::remove_all(dat());
    fs::create_directory(dat());
    ASSERT_EQ(ImportText("01\tБЕЗ ЭМОЦИЙ\n").code, 0);
    ASSERT_EQ(ImportText(phrases).code, 0);
    ASSERT_EQ(RunCheck().code, 0);
  };
  const auto flip_byte = [&](const fs::path& path, std::size_t offset) {
    std::string bytes = ReadAll(path);
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5A);
    WriteAll(path, bytes);
  };
  const auto with_engine = [&](const std::function<void(storage::Engine&)>& act) {
    RealClock clock;
    AbortingCriticalErrorHandler prompt;
    storage::Engine engine(HostFileSystem(), clock, &prompt, options_.owner, home_.string());
    ASSERT_EQ(engine.PHRASE.OPEN(), 0);
    act(engine);
    engine.CloseAll();
  };
  struct Case {
    const char* what;
    std::function<void()> damage;
    const char* file_named;
  } cases[] = {
      {"a flipped byte in a key node", [&] { flip_byte(dat() / "PHRASE.K01", 2 * 512 + 13 + 4); },
       "PHRASE.K01"},
      {"a flipped byte in a record", [&] { flip_byte(dat() / "PHRASE.DAT", 1000); },
       "PHRASE.DAT: record 5 (PHR:KL \"00005\") is damaged"},
      {"a record missing from a key",
       [&] {
         with_engine([](storage::Engine& e) {
           ASSERT_EQ(e.PHRASE.GET(7), 0);
           e.PHRASE.key_file(storage::kPhrALPH)
               ->Remove(storage::KeyValue(storage::PhraseDecl().keys[1], e.PHR.data), 7);
         });
       },
       "PHRASE.K02"},
      {"a truncated data file",
       [&] { fs::resize_file(dat() / "PHRASE.DAT", fs::file_size(dat() / "PHRASE.DAT") - 100); },
       "PHRASE.DAT"},
      {"a free chain loop",
       [&] {
         with_engine([](storage::Engine& e) {
           for (std::uint32_t n : {3u, 5u}) {
             ASSERT_EQ(e.PHRASE.GET(n), 0);
             ASSERT_EQ(e.PHRASE.DELETE(), 0);
           }
         });
         // Slot 3, the end of the chain 5 -> 3, points back to 5.
         std::string bytes = ReadAll(dat() / "PHRASE.DAT");
         bytes[328 + 2 * 152 + 1] = 5;
         WriteAll(dat() / "PHRASE.DAT", bytes);
       },
       "PHRASE.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepare();
    c.damage();
    const Result check = RunCheck();
    EXPECT_EQ(check.code, 1);
    EXPECT_THAT(check.out, HasSubstr(c.file_named)) << check.out;
    EXPECT_THAT(check.out, HasSubstr("AFFEKT.DAT: consistent"));
  }
  // A missing key file is put right by rebuild.
  prepare();
  fs::remove(dat() / "PHRASE.K02");
  EXPECT_EQ(RunCheck().code, 1);
  std::ostringstream out, err;
  EXPECT_EQ(Rebuild(options_, out, err), 0) << err.str();
  EXPECT_EQ(RunCheck().code, 0);
}

// Damage that stops every other command is what rebuild repairs: the key files are made
// from the data file whatever state they are in, and the whole records of a data file cut
// short are kept. The other commands say that rebuild is the way.
TEST_F(VeskaDataTest, RebuildRepairsWhatStopsTheOtherCommands) {
  std::string phrases;
  for (int n = 1; n <= 30; ++n)
    phrases += std::to_string(n) + "\tWords " + std::to_string(n) + "\tСлова\t01\n";
  const auto flip_byte = [&](const fs::path& path, std::size_t offset) {
    std::string bytes = ReadAll(path);
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5A);
    WriteAll(path, bytes);
  };
  struct Case {
    const char* what;
    std::function<void()> damage;
    std::size_t phrases_left;
    const char* rebuild_says;
  } cases[] = {
      {"a flipped header byte of PHRASE.K01", [&] { flip_byte(dat() / "PHRASE.K01", 29); }, 30,
       "PHRASE.DAT: keys rebuilt"},
      {"PHRASE.K02 of the wrong length", [&] { fs::resize_file(dat() / "PHRASE.K02", 1500); }, 30,
       "PHRASE.DAT: keys rebuilt"},
      {"a flipped count in the PHRASE.DAT header", [&] { flip_byte(dat() / "PHRASE.DAT", 6); }, 30,
       "its header was damaged; it was made anew from the 30 record slots"},
      {"PHRASE.DAT one byte short",
       [&] { fs::resize_file(dat() / "PHRASE.DAT", fs::file_size(dat() / "PHRASE.DAT") - 1); }, 29,
       "the last record slot was incomplete (151 bytes); it was dropped and the 29 whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dat());
    fs::create_directory(dat());
    ASSERT_EQ(ImportText("01\tБЕЗ ЭМОЦИЙ\n").code, 0);
    ASSERT_EQ(ImportText(phrases).code, 0);
    c.damage();
    const Result refused = ExportText();
    EXPECT_EQ(refused.code, exit_code::kBusy);
    EXPECT_THAT(refused.err, HasSubstr("veska-data rebuild")) << refused.err;
    std::ostringstream out, err;
    EXPECT_EQ(Rebuild(options_, out, err), exit_code::kOk) << err.str();
    EXPECT_THAT(out.str(), HasSubstr(c.rebuild_says)) << out.str();
    const Result check = RunCheck();
    EXPECT_EQ(check.code, 0) << check.out;
    EXPECT_EQ(PhraseRecords(options_).size(), c.phrases_left);
  }
}

// A file system that refuses to open one file for writing, as a read-only file would.
class ReadOnlyFile : public testing::ForwardingFileSystem {
 public:
  ReadOnlyFile(FileSystem& base, std::string name)
      : ForwardingFileSystem(base), name_(std::move(name)) {}
  IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    if (mode != OpenMode::kReadOnly && path.ends_with("/" + name_)) {
      return IoStatusFromErrno(EACCES, path.c_str());
    }
    return ForwardingFileSystem::Open(path, mode, file);
  }

 private:
  std::string name_;
};

// A full disk, a read-only data or key file: the message names the file that failed and
// the cause, not a DOS code, "in use" or the data file for its key file.
TEST_F(VeskaDataTest, HostFailuresNameTheFileAndTheCause) {
  ASSERT_EQ(ImportText("01\tБЕЗ ЭМОЦИЙ\n").code, 0);
  ASSERT_EQ(ImportText("1\tOne\tОдин\t01\n2\tTwo\tДва\t01\n").code, 0);
  testing::FaultFileSystem full(HostFileSystem());
  ReadOnlyFile data_read_only(HostFileSystem(), "PHRASE.DAT");
  ReadOnlyFile key_read_only(HostFileSystem(), "PHRASE.K02");
  WriteAll(home_ / "more.tsv", "3\tThree\tТри\t01\n");
  using Command = std::function<int(const Options&, std::ostream&, std::ostream&)>;
  const Command rebuild = [](const Options& o, std::ostream& out, std::ostream& err) {
    return Rebuild(o, out, err);
  };
  const Command import = [&](const Options& o, std::ostream& out, std::ostream& err) {
    return Import(o, (home_ / "more.tsv").string(), out, err);
  };
  const Command export_phrases = [](const Options& o, std::ostream& out, std::ostream& err) {
    return Export(o, false, "-", out, err);
  };
  struct Case {
    const char* what;
    FileSystem& files;
    const Command& command;
    const char* named;
    const char* cause;
  } cases[] = {
      {"a full disk", full, rebuild, "/DAT/PHRASE.", ": the disk is full"},
      {"a read-only data file, rebuild", data_read_only, rebuild, "/DAT/PHRASE.DAT",
       "cannot be changed: the file is read-only"},
      {"a read-only data file, import", data_read_only, import, "/DAT/PHRASE.DAT",
       "cannot be changed: the file is read-only"},
      {"a read-only key file", key_read_only, export_phrases, "/DAT/PHRASE.K02",
       "cannot be opened: error 5 ACCESS DENIED (the file is read-only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    full.FailWrites(testing::FaultFileSystem::Fault::kNoSpace, 1000);
    Options options(c.files);
    options.working_directory = options_.working_directory;
    options.owner = options_.owner;
    std::ostringstream out, err;
    const int code = c.command(options, out, err);
    EXPECT_EQ(code, exit_code::kBusy);
    EXPECT_THAT(err.str(), HasSubstr(std::string(c.named))) << err.str();
    EXPECT_THAT(err.str(), HasSubstr(c.cause)) << err.str();
    EXPECT_THAT(err.str(), Not(HasSubstr("in use by another program")));
    EXPECT_THAT(err.str(), Not(HasSubstr("DOS ERROR")));
    EXPECT_THAT(err.str(), Not(HasSubstr("ERROR IN READ I/O")));
  }
}

// Only the phrase files: the affect file is one the trainer has still to create. With a
// key file of its own left beside it, it is missing.
TEST_F(VeskaDataTest, CheckTellsAFileNotCreatedYetFromAMissingOne) {
  ASSERT_EQ(ImportText("1\tOne\tОдин\t01\n").code, 0);
  const Result fresh = RunCheck();
  EXPECT_EQ(fresh.code, 0) << fresh.out;
  EXPECT_THAT(fresh.out, HasSubstr("PHRASE.DAT: consistent"));
  EXPECT_THAT(fresh.out, HasSubstr("AFFEKT.DAT: not created yet"));
  WriteAll(dat() / "AFFEKT.K01", std::string(512, '\0'));
  const Result missing = RunCheck();
  EXPECT_EQ(missing.code, 1);
  EXPECT_THAT(missing.out, HasSubstr("AFFEKT.DAT: does not exist, but files beside it do"));
  fs::remove_all(dat());
  const Result no_folder = RunCheck();
  EXPECT_EQ(no_folder.code, 1);
  EXPECT_THAT(no_folder.out, HasSubstr("DAT: the folder does not exist"));
  EXPECT_THAT(no_folder.out, Not(HasSubstr("files beside it")));
}

TEST_F(VeskaDataTest, StarterDataImportsCleanlyAndExportsUnchanged) {
  const fs::path data = fs::path(__FILE__).parent_path().parent_path().parent_path() / "data";
  for (const char* name : {"affects.tsv", "phrases.tsv"}) {
    std::ostringstream out, err;
    ASSERT_EQ(Import(options_, (data / name).string(), out, err), 0) << err.str();
  }
  const Result check = RunCheck();
  EXPECT_EQ(check.code, 0) << check.out;
  EXPECT_EQ(ExportText(true).out, ReadAll(data / "affects.tsv"));
  EXPECT_EQ(ExportText().out, ReadAll(data / "phrases.tsv"));
}

TEST_F(VeskaDataTest, FindWritesThePhrasesThatContainTheText) {
  ASSERT_EQ(ImportText("number\tenglish\trussian\taffect\n"
                       "3\tIt is a long way to the top if you want to rock\tДолог путь\t01\n"
                       "1\tGood news\tХорошие новости\t02\n"
                       "2\tAll good\tВсё хорошо\t01\n")
                .code,
            exit_code::kOk);
  const std::string header = "number\tenglish\trussian\taffect\n";
  const std::string one = "1\tGood news\tХорошие новости\t02\n";
  const std::string two = "2\tAll good\tВсё хорошо\t01\n";
  const std::string three = "3\tIt is a long way to the top if you want to rock\tДолог путь\t01\n";
  struct Case {
    const char* text;
    std::string out;  // empty: no match
  } const cases[] = {
      {"GOOD", header + one + two},       // English, capitals; by number
      {"хорошие НОВОСТИ", header + one},  // Russian, capitals
      {"все хорошо", header + two},       // е for ё
      {"you want", header + three},       // across the cut of the halves
      {"o", header + one + two + three},  // in every phrase
      {"xyz", ""},                        // in none
      {"\xF0\x9F\x98\x80", ""},           // a character the code page lacks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ostringstream out, err;
    const int code = Find(options_, c.text, out, err);
    EXPECT_EQ(out.str(), c.out);
    if (c.out.empty()) {
      EXPECT_EQ(code, exit_code::kProblems);
      EXPECT_EQ(err.str(), "veska-data find: no phrase contains '" + std::string(c.text) + "'\n");
    } else {
      EXPECT_EQ(code, exit_code::kOk);
      EXPECT_EQ(err.str(), "");
    }
  }
}

TEST(VeskaDataMainTest, HelpAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* text;
    const char* reason = "";  // the line before the help that says what is wrong
  } cases[] = {
      {{"--help"}, 0, "Commands:"},
      {{"import", "--help"}, 0, "Usage: veska-data import FILE"},
      {{"export", "--help"}, 0, "Usage: veska-data export"},
      {{"check", "--help"}, 0, "Usage: veska-data check"},
      {{"rebuild", "--help"}, 0, "Usage: veska-data rebuild"},
      {{"find", "--help"}, 0, "Usage: veska-data find TEXT"},
      {{"find"}, 2, "Usage: veska-data find", "veska-data find: name the TEXT to find\n"},
      {{"find", "good", "news"},
       2,
       "Usage: veska-data find",
       "veska-data find: unexpected argument 'news' (quote a TEXT with spaces)\n"},
      {{}, 2, "Usage"},
      {{"frobnicate"}, 2, "unknown command"},
      {{"import"}, 2, "Usage: veska-data import", "veska-data import: name the FILE to import\n"},
      {{"export", "--bogus"}, 2, "Usage: veska-data export"},
      {{"check", "extra"}, 2, "Usage: veska-data check"},
      {{"import", "cards.txt", "--affect", "01"},
       2,
       "Usage: veska-data import",
       "veska-data import: --affect goes with --phrases (it is the affect of a deck's cards)\n"},
      {{"import", "cards.txt", "--deck", "Verbs"},
       2,
       "Usage: veska-data import",
       "veska-data import: --deck goes with --phrases (it names the deck of its cards)\n"},
      {{"import", "cards.txt", "--phrases", "english,russian", "--deck", ""},
       2,
       "Usage: veska-data import",
       "veska-data import: a deck name is not empty\n"},
      // A name listed by `veska-data decks` must not drive the terminal.
      {{"import", "cards.txt", "--phrases", "english,russian", "--deck", "\x1b[2J\x1b[31mred"},
       2,
       "Usage: veska-data import",
       "veska-data import: the deck name (--deck) holds the control character U+001B at byte 1; "
       "a deck name is UTF-8 text without control characters\n"},
      {{"import", "cards.txt", "--phrases", "english,russian", "--deck", "ok\tdeck"},
       2,
       "Usage: veska-data import",
       "veska-data import: the deck name (--deck) holds the control character U+0009 at byte 3"},
      {{"import", "cards.txt", "--phrases", "english,russian", "--deck", "Д\xc2\x9b"},
       2,
       "Usage: veska-data import",
       "veska-data import: the deck name (--deck) holds the control character U+009B at byte 3"},
      {{"import", "cards.txt", "--phrases", "english,russian", "--deck", "\xff\xfe"},
       2,
       "Usage: veska-data import",
       "veska-data import: the deck name (--deck) is not UTF-8 text at byte 1 (0xFF)"},
      {{"decks", "--help"}, 0, "Usage: veska-data decks"},
      {{"decks", "extra"}, 2, "Usage: veska-data decks"},
      {{"import", "cards.txt", "--phrases", "english"},
       2,
       "Usage: veska-data import",
       "veska-data import: --phrases takes english,russian or russian,english, not 'english'\n"},
      {{"import", "cards.txt", "--phrases"},
       2,
       "Usage: veska-data import",
       "veska-data import: --phrases takes english,russian or russian,english\n"},
      {{"import", "a.txt", "b.txt"},
       2,
       "Usage: veska-data import",
       "veska-data import: unexpected argument 'b.txt'\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage{"veska-data"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& arg : storage) argv.push_back(arg.data());
    std::ostringstream out, err;
    SCOPED_TRACE(storage.size() > 1 ? storage[1] : "(none)");
    EXPECT_EQ(Main(static_cast<int>(argv.size()), argv.data(), out, err), c.code);
    EXPECT_THAT(out.str() + err.str(), HasSubstr(c.text));
    EXPECT_THAT(err.str(), ::testing::StartsWith(c.reason));
    if (c.code == 0) {
      EXPECT_THAT(out.str(), HasSubstr("Exit status: 0 done, 1 problems"));
    }
  }
}

}  // namespace
}  // namespace veska::tools
