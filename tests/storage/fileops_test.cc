/*
 * Drives the engine's file operations on PHRASE, and in one place on AFFEKT, and checks them both
 * by the codes they return and by the bytes left on disk. Three pieces of state run through the
 * cases: the record buffer, filled before an add, rewrite or key lookup; the current record that
 * PUT and DELETE act on; and the sequence position that NEXT, PREVIOUS and SKIP move. A typical
 * case starts the file, adds a few numbers and steps through a key. The last ones make host writes
 * fail and check how the engine asks, retries or stops.
 */
#include "storage/fileops.h"

#include <gtest/gtest.h>

#include "tests/storage/engine_fixture.h"
#include "tests/support/fault_file_system.h"

namespace veska::storage {
namespace {

using testing::EngineTest;
using testing::Number;
using testing::Phrase;
using testing::StartFile;

class FileOpsTest : public EngineTest {};

TEST(CheckDosNameTest, ValidatesAndCompletesNames) {
  struct Case {
    std::string_view name;
    int code;
    std::string_view normalized;
  };
  // A name without an extension gets DAT, letters become upper case and trailing blanks go. Code
  // 45 goes with names of a wrong form, 66 with well-formed names whose extension is refused; K01
  // is refused while K0A and K10 pass.
  const Case cases[] = {
      {"DAT\\PHRASE.DAT", 0, "DAT\\PHRASE.DAT"},
      {"dat\\phrase   ", 0, "DAT\\PHRASE.DAT"},
      {"C:\\WORK\\AFFEKT.X", 0, "C:\\WORK\\AFFEKT.X"},
      {"DAT\\PHRASE.K0A", 0, "DAT\\PHRASE.K0A"},
      {"DAT\\PHRASE.K10", 0, "DAT\\PHRASE.K10"},
      {"", 45, ""},
      {"DAT\\", 45, ""},
      {"DAT\\TOOLONGNAME.DAT", 45, ""},
      {"DAT\\PHRASE.DATA", 45, ""},
      {"DAT\\PH RASE.DAT", 45, ""},
      {"DAT\\PH*.DAT", 45, ""},
      {"DAT\\PHRASE.K01", 66, ""},
      {"DAT\\PHRASE.I39", 66, ""},
      {"DAT\\PHRASE.log", 66, ""},
      {"PHRASE.MEM", 66, ""},
      {"PHRASE.M00", 66, ""},
      {"PHRASE.T00", 66, ""},
  };
  for (const Case& c : cases) {
    std::string normalized;
    EXPECT_EQ(CheckDosName(c.name, &normalized), c.code) << c.name;
    if (c.code == 0) {
      EXPECT_EQ(normalized, c.normalized) << c.name;
    }
  }
}

TEST_F(FileOpsTest, CreateOpenCloseCycle) {
  EXPECT_EQ(PHRASE().OPEN(), err::kFileNotFound);
  EXPECT_EQ(E().ERROR(), "FILE NOT FOUND");
  EXPECT_FALSE(PHRASE().is_open());
  EXPECT_EQ(PHRASE().CREATE(), 0);
  EXPECT_EQ(E().ERROR(), "");
  // With no records the data file is all header, so record 1 will start at byte 328.
  EXPECT_EQ(dir_.Size("DAT/PHRASE.DAT"), 328u);
  for (auto key : {"DAT/PHRASE.K01", "DAT/PHRASE.K02", "DAT/PHRASE.K03"}) {
    EXPECT_EQ(dir_.Size(key), 1024u) << key;
  }
  // The full host path while the file is open; after CLOSE the name falls back to the DOS form.
  EXPECT_EQ(PHRASE().Name(), dir_.At("DAT/PHRASE.DAT"));
  EXPECT_EQ(PHRASE().OPEN(), err::kFileAlreadyOpen);
  EXPECT_EQ(E().OpenFileNames().size(), 4u);
  EXPECT_EQ(PHRASE().CLOSE(), 0);
  EXPECT_EQ(PHRASE().CLOSE(), err::kFileNotOpen);
  EXPECT_EQ(PHRASE().Name(), "DAT\\PHRASE.DAT");
  EXPECT_EQ(PHRASE().OPEN(), 0);
  EXPECT_TRUE(PHRASE().EOF_());
  EXPECT_TRUE(PHRASE().BOF_());
}

TEST_F(FileOpsTest, OpenReportsMissingPiecesAndReadOnlyFallback) {
  ASSERT_EQ(StartFile(PHRASE()), 0);
  ASSERT_EQ(AddNumbers({1, 2}), 0);
  PHRASE().CLOSE();
  // One lost key file is enough for OPEN to refuse and leave the file closed. BUILD works from
  // that closed state and leaves the file open with its records.
  dir_.Remove("DAT/PHRASE.K02");
  EXPECT_EQ(PHRASE().OPEN(), err::kKeyFileMustBeRebuilt);
  EXPECT_FALSE(PHRASE().is_open());
  EXPECT_EQ(PHRASE().BUILD(), 0);
  EXPECT_TRUE(PHRASE().is_open());
  EXPECT_EQ(PHRASE().RECORDS(), 2u);
  EXPECT_TRUE(Problems(PhraseDecl()).empty());

  // A second program holding the file for writing leaves only reading.
  Engine other(HostFileSystem(), clock_, nullptr, std::string(testing::kTestOwner), dir_.path());
  // A non-zero code that is still a usable open: the fixture's engine keeps the file open for
  // writing, and this one can read and walk it.
  EXPECT_EQ(other.PHRASE.OPEN(), err::kFileOpenedReadOnly);
  EXPECT_TRUE(other.PHRASE.read_only());
  other.PHRASE.SET(kPhrKL);
  EXPECT_EQ(other.PHRASE.NEXT(), 0);

  // A missing DAT directory.
  Engine nowhere(HostFileSystem(), clock_, nullptr, "x", dir_.At("missing"));
  EXPECT_EQ(nowhere.AFFEKT.OPEN(), err::kPathNotFound);
  EXPECT_EQ(nowhere.AFFEKT.CREATE(), err::kPathNotFound);
}

// SET and RECORDS open a closed file themselves. If that fails, SET throws a FatalError instead of
// returning a code, with the operation's name in the subject.
TEST_F(FileOpsTest, ImplicitOpenStopsOnFailure) {
  try {
    PHRASE().SET(kPhrKL);
    FAIL() << "SET opened a missing file";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code(), err::kFileNotFound);
    EXPECT_EQ(e.subject(), "ERROR IN SET");
  }
  ASSERT_EQ(StartFile(PHRASE()), 0);
  PHRASE().CLOSE();
  EXPECT_EQ(PHRASE().RECORDS(), 0u);  // opens the file itself
  EXPECT_TRUE(PHRASE().is_open());
}

// Phrases 41 and 43 (and 42 when `with_42`), positioned by SET(PHR:KL, PHR:KL) at 42.
TEST_F(FileOpsTest, SetAtAValuePositionsBetweenEntries) {
  struct Case {
    bool with_42;
    bool forward;
    std::string expected;
  };
  // With 42 missing, the position lies between 41 and 43 and each direction reads its neighbour.
  // With 42 present, either direction reads 42 itself first.
  const Case cases[] = {
      {false, true, "00043"},
      {false, false, "00041"},
      {true, true, "00042"},
      {true, false, "00042"},
  };
  for (const Case& c : cases) {
    dir_.Remove("DAT/PHRASE.DAT");
    Restart();
    ASSERT_EQ(StartFile(PHRASE()), 0);
    // Added in falling order, so the record numbers run against the key order and a walk by record
    // number would fail.
    ASSERT_EQ(c.with_42 ? AddNumbers({43, 42, 41}) : AddNumbers({43, 41}), 0);
    Fill({Number(42), "", "", ""});
    PHRASE().SET_AT(kPhrKL);
    EXPECT_EQ(Step(c.forward), c.expected) << c.with_42 << c.forward;
  }
}

TEST_F(FileOpsTest, WalkingOffTheEndsAndBack) {
  ASSERT_EQ(StartFile(PHRASE()), 0);
  // Record 1 holds 20, record 2 holds 10 and record 3 holds 30; the POINTER check further down
  // relies on this.
  ASSERT_EQ(AddNumbers({20, 10, 30}), 0);
  PHRASE().SET(kPhrKL);
  EXPECT_EQ(Step(false), "00030");  // PREVIOUS after SET reads the highest number

  PHRASE().SET(kPhrKL);
  EXPECT_EQ(Step(true), "00010");
  EXPECT_FALSE(PHRASE().BOF_());  // NEXT sets only the end flag
  EXPECT_EQ(Step(true), "00020");
  EXPECT_FALSE(PHRASE().EOF_());
  EXPECT_EQ(Step(true), "00030");
  EXPECT_TRUE(PHRASE().EOF_());  // looked ahead: that was the last entry
  // Step gives a code as text when nothing is read. The position stays on the last entry, so
  // turning back reads 30 again rather than skipping to 20.
  EXPECT_EQ(Step(true), "33");
  EXPECT_EQ(BufferNumber(), "00030");  // buffer unchanged
  EXPECT_EQ(PHRASE().POINTER(), 3u);
  EXPECT_EQ(Step(false), "00030");  // the last entry again
  EXPECT_EQ(Step(false), "00020");
  EXPECT_EQ(Step(false), "00010");
  EXPECT_EQ(Step(false), "33");
  EXPECT_TRUE(PHRASE().BOF_());
  EXPECT_EQ(Step(true), "00010");  // the first entry again

  Fill({Number(99), "", "", ""});
  PHRASE().SET_AT(kPhrKL);  // beyond the last value
  EXPECT_TRUE(PHRASE().EOF_());
  EXPECT_EQ(Step(true), "33");
  EXPECT_TRUE(PHRASE().EOF_());
  PHRASE().SET_AT(kPhrKL);
  EXPECT_EQ(Step(false), "00030");

  Fill({Number(5), "", "", ""});
  PHRASE().SET_AT(kPhrKL);  // before the first value: the start flag
  EXPECT_TRUE(PHRASE().BOF_());
  EXPECT_EQ(Step(false), "33");
}

// SKIP(-1) after reading a record makes NEXT read that record again; the position moves but the
// buffer does not change.
TEST_F(FileOpsTest, SkipBackMovesThePositionWithoutReading) {
  ASSERT_EQ(StartFile(PHRASE()), 0);
  ASSERT_EQ(AddNumbers({1, 2, 3, 4}), 0);
  PHRASE().SET(kPhrKL);
  PHRASE().SKIP(-1);                   // from unpositioned: onto the last entry, then one back
  EXPECT_EQ(BufferNumber(), "00004");  // nothing read
  EXPECT_EQ(Step(true), "00004");

  PHRASE().SET(kPhrKL);
  Step(true);
  Step(true);
  Step(true);  // at 3
  PHRASE().SKIP(-1);
  EXPECT_EQ(Step(true), "00003");
  PHRASE().SKIP(0);
  EXPECT_EQ(Step(true), "00004");

  PHRASE().SET(kPhrKL);
  Step(true);
  Step(true);  // at 2
  // From 2 the position moves to 1, so NEXT reads 2. In the next round it starts on 1, where there
  // is no entry to move back to: the position is dropped and NEXT starts over at 1.
  PHRASE().SKIP(-1);
  EXPECT_TRUE(PHRASE().BOF_());  // on the first entry
  EXPECT_EQ(Step(true), "00002");
  PHRASE().SET(kPhrKL);
  Step(true);         // at 1
  PHRASE().SKIP(-1);  // past the first entry: unpositioned
  EXPECT_TRUE(PHRASE().BOF_());
  EXPECT_EQ(Step(true), "00001");
}

TEST_F(FileOpsTest, GetForgetsOrReadsWithoutDisturbingTheWalk) {
  ASSERT_EQ(StartFile(PHRASE()), 0);
  ASSERT_EQ(AddNumbers({1, 2, 3}), 0);
  // A failed GET forgets the current record, so PUT and DELETE have nothing to work on until
  // another read or add succeeds.
  EXPECT_EQ(PHRASE().GET(0), err::kRecordNotFound);
  EXPECT_EQ(E().ERROR(), "RECORD NOT FOUND");
  EXPECT_EQ(PHRASE().POINTER(), 0u);
  EXPECT_EQ(PHRASE().PUT(), err::kRecordNotAvailable);
  EXPECT_EQ(PHRASE().DELETE(), err::kRecordNotAvailable);
  EXPECT_EQ(PHRASE().GET(4), err::kRecordNotFound);

  PHRASE().SET(kPhrKL);
  EXPECT_EQ(Step(true), "00001");
  // Reading by number replaces the buffer and the current record but not the position: the walk
  // stands on 1 and goes on to 2.
  EXPECT_EQ(PHRASE().GET(3), 0);
  EXPECT_EQ(BufferNumber(), "00003");
  EXPECT_EQ(Step(true), "00002");

  Fill({Number(2), "", "", ""});
  // The value looked up comes from the buffer. A miss clears the current record just as a failed
  // GET does.
  EXPECT_EQ(PHRASE().GET_BY_KEY(kPhrKL), 0);
  EXPECT_EQ(PHRASE().POINTER(), 2u);
  Fill({Number(7), "", "", ""});
  EXPECT_EQ(PHRASE().GET_BY_KEY(kPhrKL), err::kRecordNotFound);
  EXPECT_EQ(PHRASE().POINTER(), 0u);
}

TEST_F(FileOpsTest, DuplicateAddChangesNothing) {
  ASSERT_EQ(StartFile(PHRASE()), 0);
  ASSERT_EQ(AddNumbers({1, 2}), 0);
  // All four files are compared byte for byte, since a refused ADD must not leave a new slot, or
  // an entry in one key, behind when another key finds the duplicate.
  std::vector<std::vector<std::uint8_t>> before;
  for (auto f : {"DAT/PHRASE.DAT", "DAT/PHRASE.K01", "DAT/PHRASE.K02", "DAT/PHRASE.K03"}) {
    before.push_back(dir_.Read(f));
  }
  EXPECT_EQ(Add({Number(2), "other", "02", "x"}), err::kDuplicateKey);
  EXPECT_EQ(E().ERROR(), "CREATES DUPLICATE KEY");
  EXPECT_EQ(PHRASE().POINTER(), 2u);  // still the record added last
  int i = 0;
  for (auto f : {"DAT/PHRASE.DAT", "DAT/PHRASE.K01", "DAT/PHRASE.K02", "DAT/PHRASE.K03"}) {
    EXPECT_EQ(dir_.Read(f), before[i++]) << f;
  }
  // Drops the current record 2; otherwise its own value would not count as a duplicate.
  PHRASE().GET(0);
  Fill({Number(2), "", "", ""});
  EXPECT_TRUE(PHRASE().DUPLICATE(kPhrKL));
  EXPECT_FALSE(PHRASE().DUPLICATE(kPhrALPH));  // allows duplicates
  PHRASE().GET(2);
  EXPECT_FALSE(PHRASE().DUPLICATE(kPhrKL));  // its own value does not count

  // Affect codes differing only in Latin case are the same key value.
  ASSERT_EQ(StartFile(E().AFFEKT), 0);
  AssignText(E().AFF.NUMB_AFF(), "AB");
  ASSERT_EQ(E().AFFEKT.ADD(), 0);
  AssignText(E().AFF.NUMB_AFF(), "ab");
  EXPECT_EQ(E().AFFEKT.ADD(), err::kDuplicateKey);
}

TEST_F(FileOpsTest, PutTouchesOnlyChangedKeys) {
  ASSERT_EQ(StartFile(PHRASE()), 0);
  ASSERT_EQ(AddNumbers({1, 2}), 0);
  ASSERT_EQ(PHRASE().GET(1), 0);
  auto data_before = dir_.Read("DAT/PHRASE.DAT");
  std::vector<std::vector<std::uint8_t>> keys_before;
  for (auto f : {"DAT/PHRASE.K01", "DAT/PHRASE.K02", "DAT/PHRASE.K03"}) {
    keys_before.push_back(dir_.Read(f));
  }
  // Moves the clock so that a rewritten change stamp would differ from the old one; with an equal
  // stamp a needless header write would go unseen.
  clock_.Advance(1000);
  AssignText(E().PHR.PHR_ENGL1(), "новый перевод");
  ASSERT_EQ(PHRASE().PUT(), 0);
  auto data_after = dir_.Read("DAT/PHRASE.DAT");
  EXPECT_TRUE(std::equal(data_before.begin(), data_before.begin() + 85, data_after.begin()))
      << "the header (change stamp) was rewritten";
  EXPECT_NE(data_before, data_after);
  // The status byte of slot 1, the first byte after the header.
  EXPECT_EQ(data_after[328], kSlotAdded | kSlotRewritten);
  int i = 0;
  for (auto f : {"DAT/PHRASE.K01", "DAT/PHRASE.K02", "DAT/PHRASE.K03"}) {
    EXPECT_EQ(dir_.Read(f), keys_before[i++]) << f;
  }

  AssignText(E().PHR.NUMBER(), Number(2));
  EXPECT_EQ(PHRASE().PUT(), err::kDuplicateKey);
  EXPECT_EQ(dir_.Read("DAT/PHRASE.DAT"), data_after);
  // A free number is accepted, and since a key value changes this time, the key file and the start
  // of the header must change too.
  AssignText(E().PHR.NUMBER(), Number(7));
  ASSERT_EQ(PHRASE().PUT(), 0);
  EXPECT_NE(dir_.Read("DAT/PHRASE.K01"), keys_before[0]);
  EXPECT_FALSE(
      std::equal(data_after.begin(), data_after.begin() + 85, dir_.Read("DAT/PHRASE.DAT").begin()));
  PHRASE().SET(kPhrKL);
  EXPECT_EQ(Step(false), "00007");
  EXPECT_TRUE(Problems(PhraseDecl()).empty());
}

TEST_F(FileOpsTest, RecordsCountsLiveSlots) {
  ASSERT_EQ(StartFile(PHRASE()), 0);
  ASSERT_EQ(AddNumbers({1, 2, 3}), 0);
  ASSERT_EQ(PHRASE().GET(2), 0);
  ASSERT_EQ(PHRASE().DELETE(), 0);
  EXPECT_EQ(PHRASE().DELETE(), err::kRecordNotAvailable);  // already deleted
  EXPECT_EQ(PHRASE().PUT(), err::kRecordNotAvailable);
  // RECORDS leaves out deleted slots while the header's count keeps them: three slots, two live
  // records.
  EXPECT_EQ(PHRASE().RECORDS(), 2u);
  EXPECT_EQ(PHRASE().data_file()->header().record_count, 3u);
  EXPECT_TRUE(Problems(PhraseDecl()).empty());
}

TEST_F(FileOpsTest, DeletingThePositionContinuesFromItsNeighbours) {
  ASSERT_EQ(StartFile(PHRASE()), 0);
  ASSERT_EQ(AddNumbers({1, 2, 3}), 0);
  for (bool forward : {true, false}) {
    PHRASE().SET(kPhrKL);
    Step(true);
    Step(true);  // at 2
    // The entry under the position disappears, yet the walk goes on from where it stood: to 3
    // forward, to 1 backward.
    ASSERT_EQ(PHRASE().DELETE(), 0);
    EXPECT_EQ(Step(forward), forward ? "00003" : "00001");
    Fill({Number(2), "phrase 2", "01", "ru"});
    ASSERT_EQ(PHRASE().ADD(), 0);
  }
}

TEST_F(FileOpsTest, BlankValuesHaveNoEntry) {
  ASSERT_EQ(StartFile(PHRASE()), 0);
  ASSERT_EQ(Add({"", "alpha", "", "a"}), 0);
  ASSERT_EQ(Add({"", "beta", "03", "b"}), 0);  // blank numbers are no duplicates
  ASSERT_EQ(Add({Number(5), "", "03", "c"}), 0);
  // Two of the three records have no number, one has no phrase and one has no affect code, which
  // leaves 1, 2 and 2 entries.
  EXPECT_EQ(PHRASE().key_file(kPhrKL)->header().entry_count, 1u);
  EXPECT_EQ(PHRASE().key_file(kPhrALPH)->header().entry_count, 2u);
  EXPECT_EQ(PHRASE().key_file(kPhrAFFECT)->header().entry_count, 2u);
  PHRASE().SET(kPhrKL);
  EXPECT_EQ(Step(true), "00005");
  EXPECT_EQ(Step(true), "33");
  Fill({"", "", "", ""});
  EXPECT_FALSE(PHRASE().DUPLICATE(kPhrKL));
  EXPECT_EQ(PHRASE().GET_BY_KEY(kPhrKL), err::kRecordNotFound);
  EXPECT_TRUE(Problems(PhraseDecl()).empty());
}

TEST_F(FileOpsTest, RebuildReportsDuplicateNumbers) {
  ASSERT_EQ(StartFile(PHRASE()), 0);
  ASSERT_EQ(AddNumbers({12, 40}), 0);
  // Change record 2's number behind the keys' back, then lose a key file.
  std::vector<std::uint8_t> record(147);
  ASSERT_TRUE(PHRASE().data_file()->ReadRecord(1, record));
  // Writes record 1's bytes over slot 2 without going through the keys, so both records now hold
  // number 12 while the number key still lists 40.
  PHRASE().data_file()->RewriteRecord(2, record);
  PHRASE().CLOSE();
  dir_.Remove("DAT/PHRASE.K01");
  EXPECT_EQ(PHRASE().OPEN(), err::kKeyFileMustBeRebuilt);
  // The duplicate is reported, both by the code and in the BLD file, but the file still ends up
  // open.
  EXPECT_EQ(PHRASE().BUILD(), err::kDuplicateKey);
  EXPECT_TRUE(PHRASE().is_open());
  auto report = dir_.Read("DAT/PHRASE.BLD");
  std::string text(report.begin(), report.end());
  EXPECT_NE(text.find(dir_.At("DAT/PHRASE.K01")), std::string::npos) << text;
  EXPECT_NE(text.find("RECORD NUMBER: 1\r\nRECORD NUMBER: 2\r\n"), std::string::npos) << text;
}

TEST_F(FileOpsTest, InterruptedUpdateIsRepairedAndRebuilt) {
  ASSERT_EQ(StartFile(PHRASE()), 0);
  ASSERT_EQ(AddNumbers({1, 2, 3}), 0);
  PHRASE().CLOSE();
  EXPECT_EQ(dir_.Read("DAT/PHRASE.UPD").at(0), '0');
  // As if killed while deleting record 2: the slot is marked, nothing else is.
  {
    DataFile::Context ctx{HostFileSystem(), clock_, nullptr};
    std::unique_ptr<DataFile> data;
    ASSERT_EQ(DataFile::Open(ctx, PhraseDecl(), dir_.At("DAT/PHRASE.DAT"), "D", testing::kTestOwner,
                             true, &data),
              0);
    // A copy taken before DeleteRecord changes the header. Writing it back over the start of the
    // file leaves a marked slot under a header that knows nothing of the deletion.
    auto header = data->header();
    data->DeleteRecord(2);
    auto bytes = EncodeHeader(header, OwnerKey(testing::kTestOwner));
    data.reset();
    auto file = dir_.Read("DAT/PHRASE.DAT");
    std::copy(bytes.begin(), bytes.end(), file.begin());
    dir_.Write("DAT/PHRASE.DAT", file);
  }
  // A '1' stands for an update in progress; the normal close above left '0'. OPEN therefore
  // refuses until BUILD has repaired the files and put the marker back.
  dir_.Write("DAT/PHRASE.UPD", {'1'});
  EXPECT_EQ(PHRASE().OPEN(), err::kKeyFileMustBeRebuilt);
  EXPECT_EQ(PHRASE().BUILD(), 0);
  EXPECT_EQ(PHRASE().RECORDS(), 2u);
  EXPECT_EQ(dir_.Read("DAT/PHRASE.UPD").at(0), '0');
  EXPECT_TRUE(Problems(PhraseDecl()).empty());
  PHRASE().SET(kPhrKL);
  EXPECT_EQ(Step(true), "00001");
  EXPECT_EQ(Step(true), "00003");
}

// --- critical errors -----------------------------------------------------------------

class ScriptedPrompt : public CriticalErrorHandler {
 public:
  explicit ScriptedPrompt(std::vector<CriticalChoice> choices) : choices_(std::move(choices)) {}
  // Answers in script order and aborts once the script is empty, so an unexpected extra question
  // is not met with endless retries.
  CriticalChoice Ask(const CriticalError& error) override {
    asked.push_back(error);
    CriticalChoice choice = choices_.empty() ? CriticalChoice::kAbort : choices_.front();
    if (!choices_.empty()) choices_.erase(choices_.begin());
    return choice;
  }
  std::vector<CriticalError> asked;

 private:
  std::vector<CriticalChoice> choices_;
};

class CriticalErrorTest : public EngineTest {
 protected:
  CriticalErrorTest() : EngineTest(faults_) {}
  // The base class is handed this file system before the class's own members exist, so it has to
  // be static. It is therefore shared by the tests of this class.
  static inline testing::FaultFileSystem faults_{HostFileSystem()};
};

TEST_F(CriticalErrorTest, NoSpaceAsksRetryThenSucceedsOrAborts) {
  ScriptedPrompt prompt({CriticalChoice::kRetry, CriticalChoice::kRetry, CriticalChoice::kAbort});
  prompt_ = &prompt;
  Restart();
  ASSERT_EQ(StartFile(PHRASE()), 0);
  // The first attempt and the first retry fail, the second retry gets through: two questions and
  // one stored record. The script's abort is left for the next add.
  faults_.FailWrites(testing::FaultFileSystem::Fault::kNoSpace, 2);
  EXPECT_EQ(AddNumbers({1}), 0);
  ASSERT_EQ(prompt.asked.size(), 2u);
  EXPECT_TRUE(prompt.asked[0].writing);
  EXPECT_FALSE(prompt.asked[0].is_device);

  faults_.FailWrites(testing::FaultFileSystem::Fault::kNoSpace, 1);
  try {
    AddNumbers({2});
    FAIL() << "Abort did not stop the program";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code(), err::kCriticalErrorAbort);
    // The report names the file that failed, not "ERROR IN READ I/O", with its DOS code.
    EXPECT_EQ(e.subject().rfind(dir_.At("DAT/PHRASE."), 0), 0u) << e.subject();
    EXPECT_EQ(e.failure(), HostFailure::kNoSpace);
  }
  // The stop leaves the marker set: the next start repairs and rebuilds.
  engine_.reset();
  // The prompt is a local of this test, so the restarted engine must not keep a pointer to it.
  prompt_ = nullptr;
  Restart();
  EXPECT_EQ(StartFile(PHRASE()), 0);
  EXPECT_EQ(PHRASE().RECORDS(), 1u);
  EXPECT_TRUE(Problems(PhraseDecl()).empty());
}

TEST_F(CriticalErrorTest, ShortWriteWithoutPromptStopsWithTheDosError) {
  ASSERT_EQ(StartFile(PHRASE()), 0);
  faults_.FailWrites(testing::FaultFileSystem::Fault::kIoError, 1);
  try {
    AddNumbers({1});
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code(), 13);
    // Searching with rfind from position 0 tests for a prefix, so the name of the data file or of
    // a key file passes.
    EXPECT_EQ(e.subject().rfind(dir_.At("DAT/PHRASE"), 0), 0u) << e.subject();
  }
}

}  // namespace
}  // namespace veska::storage
