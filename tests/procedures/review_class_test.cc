// The review with a class link (a fake one on the sender's real worker): keys go on while
// a send waits for the server; the rows waiting are on the header until a send takes
// them; a failed exchange's problem is said once; a pull's rows open the queue again
// between cards; the phrases a pull lacks come into the dictionary before it pulls again;
// F9 links the seat to a pupil and unlinks it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "learning/class_sender.h"
#include "procedures/review_sitting.h"
#include "tests/procedures/review_fixture.h"
#include "tests/support/fake_class_sync.h"

namespace veska::testing {
namespace {

using key::kCtrlEsc;
using key::kEnter;
using learning::ClassExchange;
using Strings = std::vector<std::string>;

// Runs the review against a scripted class link and checks what the screen, the history and the
// link's exchanges show. A test queues keys and callbacks on the fake terminal, and nothing
// happens until RunReview plays them in order. Exchanges run on the sender's worker, so tests
// steer them through the shared control: hold keeps an exchange waiting, Release lets it go,
// WaitFinished and WaitIdle make the outcome certain before the next key. The fixture owns the
// sender, while the program has only a raw pointer to it.
class ReviewClassTest : public ReviewTest {
 protected:
  ReviewClassTest() {
    control->waiting[1] = 37;
    sender = std::make_unique<learning::ClassSender>(std::make_unique<FakeClassSync>(control));
    program.class_sender = sender.get();
  }
  // The order matters: a test may stop early with an exchange still held, so it is released first,
  // and the program's pointer is cleared before the sender it points to is destroyed.
  ~ReviewClassTest() override {
    control->Release();
    program.class_sender = nullptr;
    sender.reset();
  }
  // The class's part of the rule under the header.
  std::string ClassLine() {
    // Columns 42 to 78 stop just short of the closing rule cell and the frame in columns 79 and
    // 80. With 37 rows waiting, the text fills columns 50 to 77.
    std::string text = AtTrimmed(4, 42, 37);
    while (text.starts_with("─")) text.erase(0, std::string("─").size());
    // A line of rule alone is empty by now; find_first_not_of then gives npos and the result stays
    // "".
    return text.erase(0, text.find_first_not_of(' '));
  }
  std::string Notice() { return AtTrimmed(23, 4, 75); }
  static std::string Rule(int cells) {
    std::string rule;
    // The rule character takes several bytes in UTF-8, so it is appended as a string, once a cell.
    for (int k = 0; k < cells; ++k) rule += "─";
    return rule;
  }
  // Answers the card shown right (the fixture's phrases read "english N").
  void AnswerRight(int number) {
    // The Enter below only checks the answer. The card stays on the screen until another Enter
    // accepts the proposed grade, which lets a test act between the two.
    TypeAnswer("english " + std::to_string(number));
    Press({kEnter});
  }
  // Keeps what is on the screen now, when the review comes to it.
  void Look(std::string& line, const std::function<std::string()>& what) {
    // The callback keeps a reference to line, so the string must outlive the RunReview call that
    // fills it.
    terminal.Then([&line, what] { line = what(); });
  }

  std::shared_ptr<FakeClassSync::Control> control = std::make_shared<FakeClassSync::Control>();
  std::unique_ptr<learning::ClassSender> sender;
};

TEST_F(ReviewClassTest, KeysGoOnWhileASendWaitsForTheServer) {
  AddNumbers(1, 3);
  control->hold = true;
  sender->SendSoon(1);  // as at the program's start
  // Makes sure the send is already held when the review starts, so its pull has to queue behind
  // it.
  control->WaitStarted(1);
  for (int number : {1, 2}) {
    AnswerRight(number);
    Press({kEnter});
  }
  Press({kCtrlEsc});
  // True because the script leaves with Ctrl-Esc; the tests whose keys simply run out expect
  // false.
  EXPECT_TRUE(RunReview());
  EXPECT_EQ(Grades(1), (std::vector<int>{3, 3}));
  EXPECT_TRUE(control->Finished().empty()) << "the send still waits for the server";
  control->Release();
  // Three in all: the held send, the pull asked on entering, and the send of the two new rows.
  control->WaitFinished(3);
  ASSERT_TRUE(sender->WaitIdle(std::chrono::seconds(30)));
  EXPECT_EQ(control->Finished(), (Strings{"send 1", "pull 1", "send 1"}))
      << "the sitting's pull, then its rows";
}

TEST_F(ReviewClassTest, TheHeaderSaysTheRowsWaitingUntilASendTakesThem) {
  AddNumbers(1, 3);
  // Holds the sitting's pull too, so nothing changes the count before the first look at the
  // header.
  control->hold = true;
  std::string first, second;
  Look(first, [this] { return At(4, 40, 41); });
  AnswerRight(1);
  // Runs while card 1 is checked but not yet graded. It blocks the review until both exchanges are
  // over, so the header drawn for the next card must show their result.
  terminal.Then([this] {
    sender->SendSoon(1);
    control->Release();
    control->WaitFinished(2);  // the sitting's pull, and the send
    ASSERT_TRUE(sender->WaitIdle(std::chrono::seconds(30)));
  });
  Press({kEnter});
  Look(second, [this] { return At(4, 40, 41); });
  EXPECT_FALSE(RunReview());
  // 9 rule cells, 30 cells of text with its spaces, 1 rule cell and the frame make the 41 columns
  // read; with no text the rule takes 40.
  EXPECT_EQ(first, Rule(9) + " класс: 37 ответов ждут связи " + Rule(1) + "╢");
  EXPECT_EQ(second, Rule(40) + "╢") << "none wait: the rule alone";
}

TEST(ReviewClassWaitingTest, TheCountTakesItsWordForm) {
  using review_sitting::ClassWaitingText;
  // The last two digits decide before the last one: 21 goes like 1 but 11 does not, and 114 ends
  // in 4 yet takes the form of 14. 1022 goes by 22, so like 2. The verb is singular only with the
  // form for 1.
  const std::pair<long, const char*> cases[] = {
      {1, "класс: 1 ответ ждёт связи"},       {2, "класс: 2 ответа ждут связи"},
      {4, "класс: 4 ответа ждут связи"},      {5, "класс: 5 ответов ждут связи"},
      {11, "класс: 11 ответов ждут связи"},   {12, "класс: 12 ответов ждут связи"},
      {21, "класс: 21 ответ ждёт связи"},     {37, "класс: 37 ответов ждут связи"},
      {114, "класс: 114 ответов ждут связи"}, {1022, "класс: 1022 ответа ждут связи"},
  };
  for (const auto& [rows, text] : cases) EXPECT_EQ(ClassWaitingText(rows), text) << rows;
}

TEST_F(ReviewClassTest, AFailedExchangeKeepsTheCountAndSaysItsProblemOnce) {
  AddNumbers(1, 3);
  const auto down = [](int) {
    ClassExchange failed;
    failed.problem = "the server does not answer";
    return failed;
  };
  control->on_send = down;
  control->on_pull = down;
  // Fails before the review opens, so the problem is already there to be said at the first card.
  sender->SendSoon(1);
  control->WaitFinished(1);
  ASSERT_TRUE(sender->WaitIdle(std::chrono::seconds(30)));
  // The worker has run an exchange by now, so the flag goes through Set, unlike the plain
  // assignments made before a first request.
  control->Set([this] { control->hold = true; });
  std::string notice, count, again;
  Look(notice, [this] { return Notice(); });
  Look(count, [this] { return ClassLine(); });
  terminal.Then([this] {
    // Wipes the notice by hand; otherwise the old text could still stand there and look like a
    // second saying.
    program.screen.WriteDisplay(review_sitting::kNoticeDisplay, "");
    control->Release();
    // WaitFinished counts from the start of the test, so 2 means the earlier send and this pull.
    control->WaitFinished(2);  // the sitting's pull fails alike
    ASSERT_TRUE(sender->WaitIdle(std::chrono::seconds(30)));
  });
  AnswerRight(1);
  Press({kEnter});
  Look(again, [this] { return Notice(); });
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(notice, "Класс: the server does not answer");
  EXPECT_EQ(count, "класс: 37 ответов ждут связи");
  EXPECT_EQ(again, "") << "the same problem is not said again";
}

TEST_F(ReviewClassTest, APullsRowsOpenTheQueueAgainBetweenCards) {
  AddNumbers(1, 3);
  // Another device of the pupil answered phrase 2 this morning.
  control->on_pull = [this](int learner) {
    // Written through a handle of its own, as rows from elsewhere would come. The clock stands at
    // 9:00, so 3600 seconds back is 8:00 the same day.
    learning::ReviewHistory(HistoryPath())
        .Record({learner, 2, learning::Direction::kRussianToEnglish}, LocalSecondsNow(clock) - 3600,
                learning::Grade::kGood, "english 2", 3000);
    ClassExchange pulled;
    pulled.reached = true;
    // Tells the review that the history gained a row, so the queue it built while the pull was
    // held, phrase 2 included, is out of date.
    pulled.rows = 1;
    return pulled;
  };
  control->hold = true;
  std::string asked_first, asked_next;
  Look(asked_first, [this] { return At(2, 20, 5); });
  AnswerRight(1);
  terminal.Then([this] {
    control->Release();
    control->WaitFinished(1);
    ASSERT_TRUE(sender->WaitIdle(std::chrono::seconds(30)));
  });
  Press({kEnter});
  Look(asked_next, [this] { return At(2, 20, 5); });
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(asked_first, "00001") << "the card on the screen when the pull came";
  EXPECT_EQ(asked_next, "00003") << "phrase 2 was answered on the other device today";
  // One 3 is the pulled row of phrase 2, the other the answer to phrase 1.
  EXPECT_EQ(Grades(1), (std::vector<int>{3, 3}));
}

TEST_F(ReviewClassTest, APhraseAPullLacksIsAddedAndThePullAskedAgain) {
  AddAffect("01", "БЕЗ ЭМОЦИЙ");
  AddAffect("05", "радость");
  AddNumbers(1, 1);
  // Gives the same two phrases at every pull, even once they are added, so the test also shows
  // that the asking again comes to an end.
  control->on_pull = [](int) {
    ClassExchange pulled;
    pulled.reached = true;
    pulled.missing = {
        {Cp("Break a leg"), Cp("Ни пуха ни пера"), "05"},
        {Cp("See you in a week or two, when the exams are over, I hope"), Cp("Увидимся"), "77"}};
    return pulled;
  };
  control->hold = true;
  std::string notice, asked_next;
  AnswerRight(1);
  terminal.Then([this] {
    control->Release();
    control->WaitFinished(1);
    ASSERT_TRUE(sender->WaitIdle(std::chrono::seconds(30)));
  });
  Press({kEnter});
  Look(notice, [this] { return Notice(); });
  Look(asked_next, [this] { return AtTrimmed(6, 6, 20); });
  terminal.Then([this] {
    control->WaitFinished(2);  // the pull again, lacking them still
    ASSERT_TRUE(sender->WaitIdle(std::chrono::seconds(30)));
  });
  TypeAnswer("Break a leg");
  Press({kEnter, kEnter, kCtrlEsc});
  EXPECT_TRUE(RunReview());
  // Phrase 1 exists, so the two get numbers 2 and 3. Affect 77 was never added to the catalogue,
  // and 01 stands in for it.
  EXPECT_EQ(notice, "Из класса добавлено фраз: 2 с 00002; эмоции 77 нет в каталоге, взята 01");
  EXPECT_EQ(asked_next, "Ни пуха ни пера") << "the new phrase is in the queue";
  ASSERT_TRUE(HasPhrase(3));
  // The RUSS fields hold the English wording here and ENGL the Russian. The long wording is split
  // between words: 34 characters, then the rest in the second field.
  EXPECT_EQ(Trimmed(program.PHR.PHR_RUSS1()), "See you in a week or two, when the");
  EXPECT_EQ(Trimmed(program.PHR.PHR_RUSS2()), "exams are over, I hope");
  EXPECT_EQ(Trimmed(program.PHR.PHR_ENGL1()), "Увидимся");
  EXPECT_EQ(Trimmed(program.PHR.R_PROKL()), "01");
  // HasPhrase brings the phrase's record into program.PHR, so it has to come before the field
  // checks.
  ASSERT_TRUE(HasPhrase(2));
  EXPECT_EQ(Trimmed(program.PHR.R_PROKL()), "05");
  EXPECT_FALSE(HasPhrase(4)) << "the second pull's phrases are in the dictionary already";
  control->WaitFinished(3);
  ASSERT_TRUE(sender->WaitIdle(std::chrono::seconds(30)));
  EXPECT_EQ(control->Finished(), (Strings{"pull 1", "pull 1", "send 1"}))
      << "no third pull for phrases added before";
}

TEST_F(ReviewClassTest, F9LinksTheSeatToAPupilAndUnlinksIt) {
  AddNumbers(1, 1);
  // Only queues the keys; the link is made in the next RunReview. End goes to the last settings
  // row, the class one, and F10 keeps the change.
  const auto link = [this](const std::string& pupil) {
    Press({key::F(9), key::kEnd, kEnter, key::kCtrlHome});
    TypeAnswer(pupil);
    Press({kEnter, key::F(10)});
  };
  std::string row;
  link("Маша");
  Press({key::F(9), key::kEnd});
  Look(row, [this] { return AtTrimmed(14, 5, 72); });
  Press({key::kEsc});
  EXPECT_FALSE(RunReview());
  // The label's 21 characters and 11 spaces put the name at offset 32. Its 4 letters and 26 blanks
  // fill the field of 30, and one more space parts it from the state.
  EXPECT_EQ(row, "Ученик в классе (имя)" + std::string(11, ' ') + "Маша" + std::string(27, ' ') +
                     "связан");
  std::map<std::string, std::string> stored = History()->LearnerSettings(1);
  EXPECT_EQ(stored["class_pupil"], "Маша");
  const std::string device = stored["class_device"];
  EXPECT_EQ(device.size(), 16u);
  EXPECT_EQ(device.find_first_not_of("0123456789abcdef"), std::string::npos) << device;

  link("Маша");
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(History()->LearnerSettings(1)["class_device"], device) << "the same pupil again";
  link("Petya");
  EXPECT_FALSE(RunReview());
  // LearnerSettings gave a copy, so it is read afresh after each run.
  stored = History()->LearnerSettings(1);
  EXPECT_EQ(stored["class_pupil"], "Petya");
  EXPECT_NE(stored["class_device"], device) << "another pupil, another device";
  const std::string petyas = stored["class_device"];

  // Del acts on the row itself, without opening the field, and F10 keeps the unlinking.
  Press({key::F(9), key::kEnd, key::kDel, key::F(10)});
  EXPECT_FALSE(RunReview());
  stored = History()->LearnerSettings(1);
  EXPECT_FALSE(stored.contains("class_pupil"));
  EXPECT_EQ(stored["class_device"], petyas) << "kept while unlinked";
  link("Petya");
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(History()->LearnerSettings(1)["class_device"], petyas)
      << "linked again, the seat's rows are not sent a second time under another id";
  const std::string longest = "Анастасия-Александра Петровна!";  // the row's 30 characters
  // The 31st letter must be dropped. The limit is in characters; the UTF-8 string here is longer
  // in bytes.
  link(longest + "Х");
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(History()->LearnerSettings(1)["class_pupil"], longest) << "the field takes 30";

  program.class_sender = nullptr;  // no class link: no such row
  Press({key::F(9), key::kEnd});
  Look(row, [this] { return AtTrimmed(14, 5, 72); });
  EXPECT_FALSE(RunReview());
  EXPECT_EQ(row, "") << "the settings' rows end with the rate";
}

}  // namespace
}  // namespace veska::testing
