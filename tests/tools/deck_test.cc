// Decks of other flashcard programs: their header lines, separators and dropped columns,
// the HTML of their fields, and their cards as phrase lines.
#include "deck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace veska::tools {
namespace {

using ::testing::ElementsAre;
using Fields = std::vector<std::string>;

// Tags that only style text vanish, while br and div leave a space, so words on either side do not
// run together. Runs of white space shrink to one space and the ends are trimmed. What cannot be
// decoded stays as written: an unknown name, code 0, the surrogate D800, and 1114112, which is one
// past U+10FFFF, the last code point. A "<" that opens no closed tag is plain text too.
TEST(DeckTest, HtmlBecomesPlainText) {
  struct Case {
    std::string html, text;
  } cases[] = {
      {"<b>bold</b> and <i class=\"x\">italic</i>", "bold and italic"},
      {"one<br>two<br/>three<BR />four", "one two three four"},
      {"<div>first</div><div>second</div>", "first second"},
      {"&nbsp;&amp;&lt;&gt;&quot;&#39;&apos;", "&<>\"''"},
      {"&#1071;&#x42f;&#X44F; &#8470;", "ЯЯя №"},
      {"a\xC2\xA0\xC2\xA0"
       "b &#160; c",
       "a b c"},  // no-break spaces, also as characters
      {"  many    spaces\tand a tab  ", "many spaces and a tab"},
      {"&unknown; &#0; &#xD800; &#1114112; & alone", "&unknown; &#0; &#xD800; &#1114112; & alone"},
      {"a < b, 3<4 and <unclosed", "a < b, 3<4 and <unclosed"},
      {"<!-- a comment -->kept", "kept"},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.html;
}

// Each row must hold exactly one data line, since the loop looks at the first line alone. Column
// numbers count from 1 in the raw row, before anything is dropped: in the guid row, g and n are
// columns 1 and 2, which leaves f and b.
TEST(DeckTest, HeaderLinesChooseTheSeparatorAndTheColumnsDropped) {
  struct Case {
    const char* name;
    std::string text;
    Fields first;      // the fields of the first data line
    int line;          // its number in the file
    // Rows without a tags column leave this out and expect no tags.
    Fields tags = {};  // its tags
  } cases[] = {
      {"tab, tags column",
       "#separator:tab\n#tags column:3\na b\tб\t t1  t2\n",
       {"a b", "б"},
       3,
       {"t1", "t2"}},
      {"the word Tab", "#separator:Tab\na\tb\n", {"a", "b"}, 2},
      {"comma with quotes", "#separator:comma\n\"a, b\",\"c \"\"d\"\"\"\n", {"a, b", "c \"d\""}, 2},
      {"Semicolon, CR LF and a byte order mark",
       "\xEF\xBB\xBF#separator:Semicolon\r\na;b\r\n",
       {"a", "b"},
       2},
      {"pipe as the character", "#separator:|\na|b|c\n", {"a", "b", "c"}, 2},
      {"space", "#separator:Space\n\"a b\" c\n", {"a b", "c"}, 2},
      {"columns named Tags and Deck",
       "#separator:tab\n#columns:Deck\tFront\tBack\tTags\nd\tf\tb\tt\n",
       {"f", "b"},
       3,
       {"t"}},
      {"notetype and guid columns",
       "#guid column:1\n#notetype column:2\n#separator:tab\ng\tn\tf\tb\n",
       {"f", "b"},
       4},
      {"unknown headers are ignored",
       "#deck:Travel\n#something else:1\n#separator:tab\nf\tb\n",
       {"f", "b"},
       4},
      {"no separator: detected", "#html:false\nf\tb\n", {"f", "b"}, 2},
      {"html fields", "#html:true\n#separator:tab\n<b>f</b>\tb&amp;c\n", {"f", "b&c"}, 3},
      {"no headers: TSV as ever, no quotes", "\"quoted\"\tb\n", {"\"quoted\"", "b"}, 1},
      {"a quoted field over two lines, the line break read as a space",
       "#separator:comma\n\"multi\r\nline, \"\"quoted\"\"\",б\n",
       {"multi line, \"quoted\"", "б"},
       2},
      {"CR alone ends the lines, also of the headers",
       "#separator:tab\r#tags column:3\rf\tb\tt\r",
       {"f", "b"},
       3,
       {"t"}},
      {"a quoted line break of a lone CR", "#separator:comma\n\"a\rb\",c\r", {"a b", "c"}, 2},
      {"quotes inside unquoted fields are characters",
       "#separator:tab\n#html:true\nHe said \"hi\"\t<span style=\"color: red\">б</span>\n",
       {"He said \"hi\"", "б"},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh for each row, so tags and problems of an earlier row cannot show up in this one.
    DeckHeaders headers;
    const std::vector<TableLine> lines = ReadTable("deck.txt", c.text, &headers);
    // Fatal, because the checks below index the first line. A failure ends the whole test, so
    // later rows do not run; the trace tells which row it was.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].problem, "");
    EXPECT_EQ(lines[0].fields, c.first);
    EXPECT_EQ(lines[0].line_number, c.line);
    EXPECT_TRUE(headers.problems.empty());
    EXPECT_EQ(headers.present, c.line > 1);
    // Tags are keyed by line number in the file, not by position in the result. A search is used
    // because indexing the map would add an entry.
    const auto tags = headers.tags.find(c.line);
    EXPECT_EQ(tags == headers.tags.end() ? Fields{} : tags->second, c.tags);
  }
}

TEST(DeckTest, LinesAfterAQuotedLineBreakKeepTheirNumbers) {
  DeckHeaders headers;
  const std::vector<TableLine> lines =
      ReadTable("deck.txt", "#separator:;\n\"a\n\nb\";c\nd;\"e\nf;g\n", &headers);
  ASSERT_EQ(lines.size(), 2u);
  // Two line breaks give two spaces: without the html header the spaces are not merged.
  EXPECT_EQ(lines[0].fields, (Fields{"a  b", "c"}));
  EXPECT_EQ(lines[1].line_number, 5);
  EXPECT_EQ(lines[1].problem, "a quoted field is not closed by the end of the file");
}

// A deck saved with CR line ends, the old Mac way, is read line by line like any other,
// and a tag that a terminal would take as a command (or that is not UTF-8) makes its line
// bad: tags become deck names.
TEST(DeckTest, CrLineEndsAndTagsThatCannotNameADeck) {
  DeckHeaders headers;
  const std::vector<TableLine> lines =
      ReadTable("deck.txt",
                "#separator:tab\r#tags column:3\rone\tодин\tok\rtwo\tдва\tok \x1b[31mred\r"
                "three\tтри\t\xff\rfour\tчетыре\tновое\r",
                &headers);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].fields, (Fields{"one", "один"}));
  EXPECT_EQ(lines[1].line_number, 4);
  // Tags are split at the space before they are checked, so "ok" is tag 1 and the escape is byte 1
  // of tag 2, both counted from 1.
  EXPECT_EQ(lines[1].problem, "tag 2 holds the control character U+001B at byte 1");
  EXPECT_EQ(lines[2].problem, "tag 1 is not UTF-8 text at byte 1 (0xFF)");
  EXPECT_EQ(lines[3].problem, "");
  EXPECT_EQ(headers.tags.size(), 2u) << "only the good lines keep their tags";
  EXPECT_EQ(headers.tags[6], Fields{"новое"});
}

TEST(DeckTest, BadHeaderValuesAreReportedWithTheirLines) {
  DeckHeaders headers;
  ReadTable("deck.txt",
            "#separator:colon\n#html:yes\n#tags column:zero\n#deck column:0\n#separator:tab\n"
            "f\tb\n",
            &headers);
  EXPECT_THAT(headers.problems,
              ElementsAre(std::pair{1,
                                    "separator 'colon' is not one of tab, comma, semicolon, "
                                    "pipe, space"},
                          std::pair{2, "html 'yes' is not true or false"},
                          std::pair{3, "tags column 'zero' is not a column number from 1"},
                          std::pair{4, "deck column '0' is not a column number from 1"}));
}

// A reference taken out still parts the words around it, and the white space left over is tidied.
// A field without a reference comes back untouched, double spaces included, as the last row shows.
TEST(DeckTest, SoundAndImageReferencesAreTakenOut) {
  struct Case {
    std::string field, kept;
    int sounds, images;
  } cases[] = {
      {"[sound:hello.mp3]Hello", "Hello", 1, 0},
      {"<img src=\"cat.jpg\">", "", 0, 1},
      {"Hello<IMG SRC=x.png/>world", "Hello world", 0, 1},
      {" a [sound:x.mp3]  [SOUND:y.ogg]\tb ", "a b", 2, 0},
      {"[sound:unclosed and <img never closed", "[sound:unclosed and <img never closed", 0, 0},
      {"<imgs> [sounds] <image>  kept as is", "<imgs> [sounds] <image>  kept as is", 0, 0},
  };
  for (const Case& c : cases) {
    RemovedMedia removed;
    EXPECT_EQ(RemoveMedia(c.field, &removed), c.kept) << c.field;
    EXPECT_EQ(removed.sounds, c.sounds) << c.field;
    EXPECT_EQ(removed.images, c.images) << c.field;
  }
  // Read as cards, before the HTML is: an HTML deck's image tags are counted too, and what
  // each line lost is kept by its line number.
  DeckHeaders headers;
  RemovedMediaByLine removed;
  const std::vector<TableLine> lines = ReadTable(
      "deck.txt", "#html:true\n[sound:a.mp3]<b>Hi</b>\t<img src=b.png>&lt;img&gt;\nx\ty\n",
      &headers, &removed);
  ASSERT_EQ(lines.size(), 2u);
  // The escaped "&lt;img&gt;" turns into "<img>" only after the media is gone, so it stays as text
  // and is not counted.
  EXPECT_EQ(lines[0].fields, (Fields{"Hi", "<img>"}));
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[2].sounds, 1);
  EXPECT_EQ(removed[2].images, 1);
  // Without the third argument the references are left in the fields.
  EXPECT_EQ(ReadTable("deck.txt", "[sound:a.mp3]x\ty\n", &headers)[0].fields[0], "[sound:a.mp3]x");
}

TEST(DeckTest, CardsBecomeNumberedPhraseLines) {
  const std::vector<TableLine> cards{
      {1, {"Front", "Back"}, ""}, {2, {"Hello", "Привет"}, ""},
      {3, {"only one side"}, ""}, {5, {}, "a quoted field is not closed on its line"},
      {6, {"Bye", "Пока"}, ""},
  };
  // Bad lines use up a number as well: "Hello" gets 42, the two bad cards take 43 and 44, and
  // "Bye" gets 45. The dropped column names take none.
  const std::vector<TableLine> english_first =
      CardsToPhrases(cards, CardOrder::kEnglishRussian, 42, "01");
  ASSERT_EQ(english_first.size(), 4u);  // the column names are dropped
  EXPECT_EQ(english_first[0].fields, (Fields{"42", "Hello", "Привет", "01"}));
  EXPECT_EQ(english_first[1].line_number, 3);
  EXPECT_THAT(english_first[1].problem, ::testing::StartsWith("1 columns; a card has 2"));
  // A problem found while reading is passed on as it is, not replaced by the complaint about the
  // number of columns.
  EXPECT_EQ(english_first[2].problem, "a quoted field is not closed on its line");
  EXPECT_EQ(english_first[3].fields, (Fields{"45", "Bye", "Пока", "01"}));

  const std::vector<TableLine> russian_first =
      CardsToPhrases({{7, {"Привет", "Hello"}, ""}}, CardOrder::kRussianEnglish, 1, "");
  // The card order only tells which side comes first in the input; the phrase line has English
  // before Russian either way.
  EXPECT_EQ(russian_first[0].fields, (Fields{"1", "Hello", "Привет", ""}));

  // A side left empty, also by the media taken out of it, makes the card a bad line.
  const std::vector<TableLine> empty_sides =
      CardsToPhrases({{2, {"Hello", ""}, ""}, {3, {" ", "Пусто"}, ""}, {4, {"", "Кошка"}, ""}},
                     CardOrder::kEnglishRussian, 1, "01", {{4, RemovedMedia{0, 1}}});
  ASSERT_EQ(empty_sides.size(), 3u);
  EXPECT_EQ(empty_sides[0].problem, "the Russian side is empty");
  // A side holding only a space counts as empty.
  EXPECT_EQ(empty_sides[1].problem, "the English side is empty");
  EXPECT_EQ(empty_sides[2].problem,
            "the English side is empty once the card's sound and image references are taken out");
  // The message names the language, not the position: with Russian first, the empty first field is
  // the Russian side.
  EXPECT_EQ(CardsToPhrases({{1, {"", "Привет"}, ""}}, CardOrder::kRussianEnglish, 1, "")[0].problem,
            "the Russian side is empty");
}

}  // namespace
}  // namespace veska::tools
