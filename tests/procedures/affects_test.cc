// The affect list and the affect form on real files: the window beside the main-menu
// item against its table, paging over codes 01-80, the code proposed for Ins, the
// duplicate-code check, change and delete.
#include <gtest/gtest.h>

#include "patterns/browse.h"
#include "procedures/affect_list.h"
#include "tests/procedures/training_fixture.h"

namespace veska::testing {
namespace {

const std::vector<std::string> kAffektyText = {
    "┌──────────────────────────┐", "│      Перечень эмоций     │", "│ 01  БЕЗ ЭМОЦИЙ           │",
    "│ 02  радость, удача       │", "│ 03  восхищение           │", "│                          │",
    "│                          │", "│                          │", "│                          │",
    "│                          │", "│                          │", "│                          │",
    "│                          │", "│                          │", "│                          │",
    "└──────────────────────────┘",
};
const std::vector<std::string> kAffektyAttrs = {
    "cccccccccccccccccccccccccccc", "cggggggggggggggggggggggggggc", "cssssssssssssssssssssssssssc",
    "cggggggggggggggggggggggggggc", "cggggggggggggggggggggggggggc", "cggggggggggggggggggggggggggc",
    "cggggggggggggggggggggggggggc", "cggggggggggggggggggggggggggc", "cggggggggggggggggggggggggggc",
    "cggggggggggggggggggggggggggc", "cggggggggggggggggggggggggggc", "cggggggggggggggggggggggggggc",
    "cggggggggggggggggggggggggggc", "cggggggggggggggggggggggggggc", "cggggggggggggggggggggggggggc",
    "cccccccccccccccccccccccccccc",
};

// The main menu's "Аффекты" item stands at line 10, column 33, two wide: the list opens
// at 5, 35 (it does not fit below), and its form beside the bar row of row 1 (screen
// line 7, columns 36-61) at 8, 1 (it does not fit to the right).
constexpr int kListLine = 5, kListColumn = 35;
constexpr int kFormLine = 8, kFormColumn = 1;

class AffectsTest : public ListTest {
 protected:
  // Each run starts from the menu item, as when the main menu calls the list.
  bool RunList() {
    screen.SetActivePosition(10, 33, 2);
    return Run(AFFEKTY);
  }
  std::string Code(int row) { return At(kListLine + 1 + row, kListColumn + 2, 2); }
  std::string Proposed() { return std::string(storage::TextOf(program.AFF.NUMB_AFF())); }
  void AddCodes(int first, int last) {
    for (int n = first; n <= last; ++n) {
      char code[4];
      std::snprintf(code, sizeof code, "%02d", n);
      AddAffect(code, "эмоция " + std::string(code));
    }
  }
  static std::vector<std::string> AllCodes() {
    std::vector<std::string> codes;
    for (int n = 1; n <= 80; ++n)
      codes.push_back(std::string(n < 10 ? "0" : "") + std::to_string(n));
    return codes;
  }
  int Count() {
    int n = 0;
    files.AFFEKT.SET(1);
    while (files.AFFEKT.NEXT() == 0) ++n;
    return n;
  }
};

TEST_F(AffectsTest, ScreenMatchesItsTableBesideTheMenuItem) {
  AddAffect("01", "БЕЗ ЭМОЦИЙ");
  AddAffect("02", "радость, удача");
  AddAffect("03", "восхищение");
  EXPECT_FALSE(RunList());
  EXPECT_TRUE(GoldenScreen(terminal.grid(), kListLine, kListColumn)
                  .Text(kAffektyText)
                  .Attrs(kAffektyAttrs)
                  .Legend({{'c', 0x0b}, {'g', 0x0a}, {'s', 0x28}})
                  .Check());
  EXPECT_FALSE(terminal.cursor().visible);
}

TEST_F(AffectsTest, PagesOverTheCatalogueInCodeOrder) {
  AddCodes(1, 80);
  struct Case {
    std::vector<key::Code> keys;
    std::string first, last, bar;  // codes on rows 1 and 13, and under the bar
  };
  const std::vector<Case> cases = {
      {{}, "01", "13", "01"},
      {{key::kCtrlPgDn}, "68", "80", "80"},
      {{key::kPgDn}, "14", "26", "14"},
      {{key::kEnd, key::kDown}, "02", "14", "14"},
      {{key::kCtrlPgDn, key::kPgDn}, "68", "80", "80"},
      {{key::kCtrlPgDn, key::kCtrlPgUp}, "01", "13", "01"},
  };
  for (const Case& c : cases) {
    for (key::Code k : c.keys) terminal.Type(k, 100);
    EXPECT_FALSE(RunList());
    EXPECT_EQ(Code(1), c.first);
    EXPECT_EQ(Code(13), c.last);
    int bar = 0;
    for (int row = 1; row <= 13; ++row) {
      if (AttrAt(kListLine + 1 + row, kListColumn + 2) == 0x28) bar = row;
    }
    ASSERT_NE(bar, 0);
    EXPECT_EQ(Code(bar), c.bar) << c.keys.size() << " keys";
  }
}

TEST_F(AffectsTest, InsProposesTheLastCodePlusOne) {
  struct Case {
    std::vector<std::string> codes;
    std::string proposed;
    int form_line = kFormLine, form_column = kFormColumn;
  };
  const std::vector<Case> cases = {
      // An empty catalogue: the form opens at once, beside the menu item, since no row
      // of the list has been active.
      {{}, "1 ", 11, 35},
      {AllCodes(), "81"},    // the catalogue of the phrase form, 01 to 80
      {{"98", "99"}, "10"},  // 100 cut to two characters
      // Codes typed as one digit sort after "10": the last in text order is "9 ".
      {{"1 ", "2 ", "3 ", "4 ", "5 ", "6 ", "7 ", "8 ", "9 ", "10"}, "10"},
  };
  for (const Case& c : cases) {
    files.AFFEKT.SET(1);
    while (files.AFFEKT.NEXT() == 0) ASSERT_EQ(files.AFFEKT.DELETE(), 0);
    for (const std::string& code : c.codes) AddAffect(code, "x");
    if (!c.codes.empty()) Keys({key::kIns});
    EXPECT_FALSE(RunList());
    EXPECT_EQ(Proposed(), c.proposed);
    EXPECT_EQ(program.ACTION, 1);
    // The form shows it in its code field.
    EXPECT_EQ(At(c.form_line + 1, c.form_column + 16, 2), c.proposed);
  }
}

// A list whose numbers go through a picture, as the phrase lists' five places do, here
// over two places so that every number can be taken: after the highest number the places
// hold, Ins proposes the lowest free one, and with none free it beeps and calls no form.
TEST_F(AffectsTest, AfterTheHighestNumberAPictureListProposesTheLowestFree) {
  static const ScreenDesc desc{
      .lines = 3,
      .columns = 10,
      .position = ScreenPosition{1, 1},
      .colour = 0x07,
      .items = {PassThrough(1, 1), PassThrough(1, 1), ListBar(1, 1, 1, 4)}};
  std::vector<std::string> proposals;
  BrowseParams params;
  params.screen = &desc;
  params.file = ListFile::kAffekt;
  params.order_key = params.number_key = kKeyAFF;
  params.number = {aff::NUMB_AFF, true};
  params.rows_per_page = 1;
  params.row_fields = {ShowField(0, 1, aff::NUMB_AFF)};
  params.entry_fields = params.key_fields = {aff::NUMB_AFF};
  params.form = [&](Program& p) { proposals.emplace_back(storage::TextOf(p.AFF.NUMB_AFF())); };
  struct Case {
    int first, last;       // codes 01 to 99 present from first to last
    std::string also;      // and this one
    std::string proposed;  // empty: none, a beep
  } cases[] = {
      {1, 41, "99", "42"},
      {1, 98, "00", "99"},  // the highest is not 99: plus one as always
      {1, 99, "00", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.also + " " + c.proposed);
    files.AFFEKT.SET(1);
    while (files.AFFEKT.NEXT() == 0) ASSERT_EQ(files.AFFEKT.DELETE(), 0);
    AddCodes(c.first, c.last);
    AddAffect(c.also, "x");
    proposals.clear();
    terminal.reset_bells();
    Keys({key::kIns});
    EXPECT_FALSE(Run([&](Program& p) { RunBrowse(p, params); }));
    EXPECT_EQ(proposals, c.proposed.empty() ? std::vector<std::string>{}
                                            : std::vector<std::string>{c.proposed});
    EXPECT_EQ(terminal.bells(), c.proposed.empty() ? 1 : 0);
  }
}

TEST_F(AffectsTest, ATakenCodeIsRefusedOnTheMessageLine) {
  AddAffect("07", "дружба");
  Keys({key::kIns, '0', '7', key::kEnter});
  EXPECT_FALSE(RunList());
  EXPECT_EQ(At(kFormLine + 3, kFormColumn + 3, 30), "ЗАПИСЬ С ТАКИМ КЛЮЧЕМ УЖЕ СУЩЕ");
  EXPECT_EQ(AttrAt(kFormLine + 3, kFormColumn + 3), 0x0b);
  EXPECT_EQ(terminal.bells(), 1);
  // The cursor is back on the code, and nothing was added.
  EXPECT_EQ(terminal.cursor().line, kFormLine + 1);
  EXPECT_EQ(terminal.cursor().column, kFormColumn + 16);
  EXPECT_EQ(Count(), 1);
}

TEST_F(AffectsTest, FormWindowMatchesItsPicture) {
  AddAffect("07", "дружба");
  Keys({key::kEnter});
  EXPECT_FALSE(RunList());
  EXPECT_TRUE(
      GoldenScreen(terminal.grid(), kFormLine, kFormColumn)
          .Text({"┌──────────────────────────────────┐", "│  Номер эмоции:07                 │",
                 "│  название  :дружба               │", "└┤        ИЗМЕНЕНИЕ ЗАПИСИ        ├┘"})
          .Attrs({"wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww", "wrrrrrrrrrrrrrrrSSrrrrrrrrrrrrrrrrrw",
                  "wrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrw", "wwwmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmwww"})
          .Legend({{'w', 0x4f}, {'r', 0x4b}, {'S', 0x3c}, {'m', 0x0b}})
          .Check());
}

TEST_F(AffectsTest, ChangeAndDeleteWriteTheAffect) {
  AddAffect("07", "дружба");
  AddAffect("12", "шутка");
  // A new name under the unchanged code passes the check.
  Keys({key::kEnter, key::kEnter, 'Z', key::kEnter});
  EXPECT_FALSE(RunList());
  files.AFFEKT.ClearBuffer();
  storage::AssignText(program.AFF.NUMB_AFF(), "07");
  ASSERT_EQ(files.AFFEKT.GET_BY_KEY(1), 0);
  EXPECT_EQ(Trimmed(program.AFF.NAME_AFF()), "Zружба");

  struct Case {
    key::Code confirm;
    int left;
  };
  for (const Case& c : {Case{key::kEsc, 2}, Case{key::kEnter, 1}}) {
    Keys({key::kDel, c.confirm});
    EXPECT_FALSE(RunList());
    EXPECT_EQ(Count(), c.left);
    EXPECT_EQ(Code(1), c.left == 2 ? "07" : "12");
  }
}

TEST_F(AffectsTest, EscInTheCodeOfANewAffectAddsNothing) {
  AddAffect("07", "дружба");
  Keys({key::kIns, key::kEsc});
  EXPECT_FALSE(RunList());
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Code(1), "07");  // the list is back, unchanged
}

}  // namespace
}  // namespace veska::testing
