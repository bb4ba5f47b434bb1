// The phrase listings and the dialog print, byte for byte, over real data files in a
// scratch working directory, with the printers captured to files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "patterns/storage_record_file.h"
#include "platform/cp866.h"
#include "platform/printer.h"
#include "procedures/dialog_print.h"
#include "procedures/print_by_affect.h"
#include "procedures/print_by_number.h"
#include "tests/support/directory_file_system.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_terminal.h"

namespace veska {
namespace {

namespace fs = std::filesystem;

// Printing takes time: whenever the listing looks for a key and none is waiting, a
// hundredth of a second passes, so keys scripted with delays arrive between sections.
class SlowPrintingTerminal : public testing::FakeTerminal {
 public:
  explicit SlowPrintingTerminal(testing::FakeClock& clock) : FakeTerminal(clock), clock_(clock) {}
  // The base terminal is asked first, so a key already due is returned without time passing. When
  // the clock does move, this call still returns kNone, and a key that falls due by that step is
  // seen at the next look.
  key::Code PeekKey() override {
    key::Code code = FakeTerminal::PeekKey();
    if (code == key::kNone) clock_.Advance(1);
    return code;
  }

 private:
  testing::FakeClock& clock_;
};

// One phrase as the tests describe it, with texts already in CP866. Add stores it and Detail lays
// it out, so a single row gives both the input and the expected output.
struct PhraseRow {
  int number;
  std::string english1, english2, russian1, russian2, affect;
};

// Pads or cuts to exactly width bytes. Bytes equal columns only for CP866 text, so Russian wording
// must pass through Cp first; in UTF-8 each letter would count twice.
std::string Pad(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

// Five digits with leading zeros, so 3 becomes "00003". Fixed width keeps the text order of
// numbers from 0 to 99999 equal to their numeric order.
std::string Number(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%05d", n);
  return text;
}

// The listings' detail section as laid out on paper.
std::string Detail(const PhraseRow& p, bool with_code) {
  // Both printed lines are 80 bytes: 5 + 2 + 35 + 3 + 35 above and 2 + 5 + 35 + 3 + 35 below, with
  // the first bar in column 6 of each. The line ends add 2 and 3, giving the 165 bytes per phrase
  // used in the size checks.
  return Number(p.number) + "\xB3 " + Pad(p.english1, 35) + " \xB3 " + Pad(p.russian1, 35) +
         "\n\r" + Pad(with_code ? p.affect : "", 2) + "   \xB3 " + Pad(p.english2, 35) + " \xB3 " +
         Pad(p.russian2, 35) + "\r\n\r";
}

std::string GroupHeader(const std::string& code, const std::string& name) {
  // The box is 29 columns wide inside: 2 blanks, a two-byte code, 3 for the dash, a 20-byte name
  // and 2 blanks. Its three lines take 59 + 59 + 60 = 178 bytes, provided the code has exactly two
  // characters.
  const std::string indent(26, ' ');
  return indent + "\xDA" + std::string(29, '\xC4') + "\xBF\n\r" + indent + "\xB3  " + code + " - " +
         Pad(name, 20) + "  \xB3\n\r" + indent + "\xC0" + std::string(29, '\xC4') + "\xD9\r\n\r";
}

// 26 blanks, 28 letters and 3 line-end bytes make 57. The carriage return after the title and the
// three at the end bring an empty listing to 61 bytes.
const std::string kNumbTitle = std::string(26, ' ') + Cp("Узусы по возрастанию номеров") + "\r\n\r";

class PrintingTest : public ::testing::Test {
 protected:
  // Members that need the scratch directory are held by pointer and built here, because its name
  // is known only once mkdtemp has replaced the X's in pattern, which must therefore be a writable
  // string.
  PrintingTest() {
    std::string pattern = (fs::temp_directory_path() / "veska-printing-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    working_directory_ =
        std::make_unique<testing::DirectoryFileSystem>(HostFileSystem(), dir_.string());
    fs::create_directory(dir_ / "DAT");
    files_ = std::make_unique<ProgramFiles>(HostFileSystem(), clock_, &prompt_, "PrintOwner12",
                                            dir_.string());
    for (RecordFile* f : std::initializer_list<RecordFile*>{&files_->PHRASE, &files_->AFFEKT}) {
      int code = f->OPEN();
      // The directory is new, so the first OPEN finds no file and code 2 leads to CREATE. Any
      // other non-zero code, or a failed CREATE, fails the check below.
      if (code == 2) code = f->CREATE();
      EXPECT_EQ(code, 0);
    }
    PrinterSettings s;
    // The command appends, so successive jobs pile up in one file and a job sent twice would show
    // as doubled bytes. The standard printer and the first port get separate files to tell the two
    // routes apart.
    s.standard = "/bin/sh -c 'cat >> " + (dir_ / "prn.out").string() + "'";
    s.ports[0] = "/bin/sh -c 'cat >> " + (dir_ / "lpt1.out").string() + "'";
    printer_ = std::make_unique<Printer>(s, prompt_);
    program_ = std::make_unique<Program>(screen_, clock_, random_, *working_directory_,
                                         files_->PHRASE, files_->AFFEKT, printer_.get());
  }
  ~PrintingTest() override {
    // The program was built on the record files, so it goes before them, and the files go before
    // their directory is removed. Changing this order would leave the program referring to
    // destroyed files.
    program_.reset();
    files_.reset();
    fs::remove_all(dir_);
  }

  Program& P() { return *program_; }
  // Binary mode matters because the tests compare exact runs of carriage returns and line feeds. A
  // file that does not exist reads as an empty string.
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Adds a phrase; returns its record number.
  std::uint32_t Add(const PhraseRow& p) {
    P().PHRASE.ClearBuffer();
    storage::AssignText(P().PHR.NUMBER(), Number(p.number));
    // The field names run opposite to their contents: the English halves are stored in PHR_RUSS1
    // and PHR_RUSS2, the Russian ones in PHR_ENGL1 and PHR_ENGL2. Swapping them to match the names
    // would exchange the printed columns.
    storage::AssignText(P().PHR.PHR_RUSS1(), p.english1);
    storage::AssignText(P().PHR.PHR_RUSS2(), p.english2);
    storage::AssignText(P().PHR.PHR_ENGL1(), p.russian1);
    storage::AssignText(P().PHR.PHR_ENGL2(), p.russian2);
    storage::AssignText(P().PHR.R_PROKL(), p.affect);
    EXPECT_EQ(P().PHRASE.ADD(), 0);
    return P().PHRASE.POINTER();
  }
  void AddAffect(const std::string& code, const std::string& name) {
    P().AFFEKT.ClearBuffer();
    storage::AssignText(P().AFF.NUMB_AFF(), code);
    storage::AssignText(P().AFF.NAME_AFF(), name);
    EXPECT_EQ(P().AFFEKT.ADD(), 0);
  }
  // Phrases 1 to 10; the even ones have blank second halves.
  std::vector<PhraseRow> AddTen() {
    std::vector<PhraseRow> rows;
    for (int n = 1; n <= 10; ++n) {
      // Odd phrases get second halves and affect 07, even ones blank halves and 12, so both
      // layouts occur in a range. Phrase n is stored at rows[n - 1].
      PhraseRow p{n,
                  "Phrase " + std::to_string(n),
                  n % 2 ? "goes on " + std::to_string(n) : "",
                  Cp("Фраза ") + std::to_string(n),
                  n % 2 ? Cp("дальше") : "",
                  n % 2 ? "07" : "12"};
      Add(p);
      rows.push_back(p);
    }
    return rows;
  }
  void NumberListing(const std::string& device, const std::string& from, const std::string& to) {
    P().DEVICE.Assign(device);
    P().NUMB_FROM.Assign(from);
    P().NUMB_TO.Assign(to);
    PRN_NUMB(P());
  }
  // Reads the record buffer rather than the file, so a test can tell whether the buffer was
  // restored along with the position.
  std::string BufferNumber() { return std::string(storage::TextOf(P().PHR.NUMBER())); }

  fs::path dir_;
  std::unique_ptr<testing::DirectoryFileSystem> working_directory_;
  // The clock must stay declared before the terminal and the terminal before the screen, since
  // each is constructed from the ones above it.
  testing::FakeClock clock_;
  SlowPrintingTerminal terminal_{clock_};
  Screen screen_{terminal_, clock_};
  Mt19937Random random_{1};
  AbortingCriticalErrorHandler prompt_;
  std::unique_ptr<ProgramFiles> files_;
  std::unique_ptr<Printer> printer_;
  std::unique_ptr<Program> program_;
};

TEST_F(PrintingTest, NumberListingSelectsTheRangeInNumberOrder) {
  const auto rows = AddTen();
  struct Case {
    std::string from, to;
    int first, last;  // listed phrase numbers; first > last: none
  };
  const Case cases[] = {
      {"00003", "00005", 3, 5},                               // 61 + 3 * 165 = 556 bytes
      {"00005", "00003", 1, 0},                               // no phrase: 61 bytes
      {"00000", "99999", 1, 10}, {"00010", "00010", 10, 10},  // the last phrase of the key
      {"00011", "00020", 1, 0},
  };
  // Every case writes to the same numb.txt, so a longer listing is followed by a shorter one and
  // leftover or appended bytes would break the comparison.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + ".." + c.to);
    NumberListing("numb.txt", c.from, c.to);
    std::string expected = kNumbTitle + "\r";
    for (int n = c.first; n <= c.last; ++n) expected += Detail(rows[n - 1], true);
    expected += "\r\r\r";
    const std::string got = Read("numb.txt");
    // For 3 to 5 the count is 3, so 61 + 495 = 556. For the pair 1, 0 it is 0, which leaves only
    // the 61 bytes around the phrases.
    EXPECT_EQ(got.size(), 61u + 165u * static_cast<unsigned>(std::max(0, c.last - c.first + 1)));
    EXPECT_EQ(got, expected);
  }
  // The last listing replaced each earlier one; nothing went to the printer.
  EXPECT_FALSE(fs::exists(dir_ / "prn.out"));
  EXPECT_EQ(Read("numb.txt").size(), 61u);
}

TEST_F(PrintingTest, ListingToLpt1SendsTheSameBytesToThePort) {
  const auto rows = AddTen();
  NumberListing("LPT1", "00003", "00005");
  const std::string expected = kNumbTitle + "\r" + Detail(rows[2], true) + Detail(rows[3], true) +
                               Detail(rows[4], true) + "\r\r\r";
  EXPECT_EQ(Read("lpt1.out"), expected) << "one job, bytes unchanged";
  EXPECT_FALSE(fs::exists(dir_ / "LPT1"));
  // The destination field is 8 bytes wide and comes back unchanged, still padded with blanks.
  EXPECT_EQ(storage::TextOf(P().DEVICE.span()), "LPT1    ");

  // A blank destination cannot be created: both reports go to the standard printer.
  NumberListing("", "00003", "00005");
  EXPECT_EQ(Read("prn.out"), expected);
}

TEST_F(PrintingTest, ListingRestoresTheCurrentPhrase) {
  AddTen();
  const std::uint32_t seventh = [&] {
    // SET goes to the start of the number key, so seven NEXT calls end on phrase 7, outside the
    // range 1 to 3 that the listing then reads.
    P().PHRASE.SET(kKeyKL);
    for (int i = 0; i < 7; ++i) P().PHRASE.NEXT();
    return P().PHRASE.POINTER();
  }();
  NumberListing("numb.txt", "00001", "00003");
  EXPECT_EQ(P().PHRASE.POINTER(), seventh);
  EXPECT_EQ(BufferNumber(), "00007");

  // Without a current record before, there is none after.
  P().PHRASE.GET(0);
  NumberListing("numb.txt", "00001", "00003");
  EXPECT_EQ(P().PHRASE.POINTER(), 0u);
}

TEST_F(PrintingTest, CtrlEscEndsTheListingAfterTheCurrentSection) {
  const auto rows = AddTen();
  P().PHRASE.SET(kKeyKL);
  P().PHRASE.NEXT();
  P().PHRASE.NEXT();
  const std::uint32_t second = P().PHRASE.POINTER();
  // Dropped at the first and second key checks; Ctrl-Esc reaches the third.
  terminal_.Type('a');
  terminal_.Type('b');
  // The delay of 1 keeps this key back until the terminal has once answered that nothing is
  // waiting, which moves the clock by one. Ctrl-Esc needs one more such step, so three sections
  // are printed before it counts.
  terminal_.Type('c', 1);
  terminal_.Type(key::kCtrlEsc, 1);
  NumberListing("numb.txt", "00001", "00010");
  // A listing that is cut short ends with two carriage returns, where a complete one ends with
  // three.
  EXPECT_EQ(Read("numb.txt"), kNumbTitle + "\r" + Detail(rows[0], true) + Detail(rows[1], true) +
                                  Detail(rows[2], true) + "\r\r");
  EXPECT_EQ(terminal_.pending(), 0u) << "typed keys must not reach the menu";
  EXPECT_EQ(P().PHRASE.POINTER(), second);
  EXPECT_EQ(BufferNumber(), "00002");
}

TEST_F(PrintingTest, EmotionListingGroupsOneAffectInRecordOrder) {
  AddAffect("07", Cp("гнев"));
  AddAffect("12", Cp("удивление, шок"));
  // Record order differs from number order.
  const PhraseRow nine{9, "Nine", "", Cp("Девять"), "", "07"};
  const PhraseRow two{2, "Two", "and more", Cp("Два"), Cp("и ещё"), "07"};
  const PhraseRow five{5, "Five", "", Cp("Пять"), "", "07"};
  Add(nine);
  Add({3, "Three", "", "", "", "12"});
  Add(two);
  Add(five);
  Add({4, "Four", "", "", "", "33"});  // an affect missing from the catalogue

  struct Case {
    std::string code;
    std::string header_code, header_name;
    std::vector<PhraseRow> listed;
  };
  const Case cases[] = {
      {"07", "07", Cp("гнев"), {nine, two, five}},  // 184 + 3 * 165 = 679 bytes
      {"7 ", "7 ", "", {}},                         // "7 " is not "07"
      {"33", "33", "", {{4, "Four", "", "", "", "33"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    P().DEVICE.Assign("emot.txt");
    P().EMOT_CODE.Assign(c.code);
    PRN_EMOT(P());
    std::string expected = "\r\r" + GroupHeader(c.header_code, c.header_name);
    // The code column stays blank here because the group header already names the affect.
    for (const auto& p : c.listed) expected += Detail(p, false);
    expected += "\r\r\r\r";
    // 184 is the 178-byte header box plus the 2 carriage returns before it and the 4 at the end.
    EXPECT_EQ(Read("emot.txt").size(), 184u + 165u * c.listed.size());
    EXPECT_EQ(Read("emot.txt"), expected);
  }
}

TEST_F(PrintingTest, DialogPrintSends158BytesPerPhrase) {
  const std::string full(35, 'L');
  const PhraseRow first{1, full, "", Cp("Привет"), "", "02"};
  const PhraseRow second{2, "How are you?", "Fine.", Cp("Как дела?"), Cp("Хорошо."), "02"};
  const std::uint32_t record = Add(first);
  const std::uint32_t record2 = Add(second);
  // Adding the second phrase left it current, so the first is fetched again: PRN_DIAL prints
  // whichever phrase is current.
  P().PHRASE.GET(record);
  PRN_DIAL(P());
  EXPECT_EQ(P().PHRASE.POINTER(), record);
  EXPECT_EQ(BufferNumber(), "00001");
  P().PHRASE.GET(record2);
  PRN_DIAL(P());

  auto dialog = [](const PhraseRow& p) {
    // The two lines take 76 bytes each, 5 + 35 + 1 + 35, and the 6 closing bytes bring the phrase
    // to 158.
    return "\r\r - " + Pad(p.english1, 35) + "\xB3" + Pad(p.russian1, 35) + "\n\r   " +
           Pad(p.english2, 35) + "\xB3" + Pad(p.russian2, 35) + "\r\n\r\r\r\r";
  };
  const std::string printed = Read("prn.out");
  ASSERT_EQ(printed.size(), 2u * 158u);
  EXPECT_EQ(printed, dialog(first) + dialog(second));
  // Two carriage returns take no column, so index 40 is column 39: 3 for the dash and 35 for a
  // wording with no padding, then the bar.
  EXPECT_EQ(printed[2 + 38], '\xB3') << "column 39 after a full left wording";
  EXPECT_EQ(storage::TextOf(P().DIAL_R2.span()), Pad(Cp("Хорошо."), 35));
}

}  // namespace
}  // namespace veska
