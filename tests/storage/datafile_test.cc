/*
 * Runs DataFile against real files in a scratch directory, covering layout, enciphering, change
 * stamps, slot reuse, refusal of damage, repair, kept slots and block scans. A typical case
 * creates a file, opens it, changes records through the handle, then compares the header in memory
 * with the bytes on disk or with what a second handle reads. Damage is done either on raw bytes,
 * which leaves the header checksum stale, or through PatchHeader, which renews it. Handles are
 * closed before a header is patched or a file is reopened for writing, because a second handle
 * beside a writing one is read-only.
 */
#include "storage/datafile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "storage/errors.h"
#include "tests/storage/storage_fixture.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fault_file_system.h"

namespace veska::storage {
namespace {

using testing::ScratchDir;

// WrongOwnerFailsTheChecksum searches the error message for the word "Owner", so this value has to
// go on containing that word for the search to mean anything.
constexpr std::string_view kOwner = "Owner-String";

// The members are public because the damage lambdas reach them through a DataFileTest&. A TEST_F
// body belongs to a derived class, and C++ does not let it use protected members through a
// reference to the base.
class DataFileTest : public ::testing::Test {
 public:
  DataFile::Context ctx() { return {HostFileSystem(), clock_, nullptr}; }
  std::string Path(const FileDecl& decl) { return dir_.At(HostPath(decl.dos_name)); }

  void Create(const FileDecl& decl) {
    EXPECT_EQ(DataFile::Create(ctx(), decl, Path(decl), "DATA", kOwner), 0);
  }
  // The true argument asks for the full check of counts and chains; tests that need a handle on an
  // inconsistent file call DataFile::Open themselves with false.
  std::unique_ptr<DataFile> Open(const FileDecl& decl, std::string_view owner = kOwner) {
    std::unique_ptr<DataFile> file;
    EXPECT_EQ(DataFile::Open(ctx(), decl, Path(decl), "DATA", owner, true, &file), 0);
    return file;
  }
  // Open reports some refusals by its return value and others by throwing FatalError; both become
  // one number here. The handle is local, so the file is closed again before the caller goes on to
  // alter it.
  int OpenCode(const FileDecl& decl) {
    std::unique_ptr<DataFile> file;
    try {
      return DataFile::Open(ctx(), decl, Path(decl), "DATA", kOwner, true, &file);
    } catch (const FatalError& e) {
      return e.code();
    }
  }
  // Rewrites the stored header through `change`, keeping the checksum valid.
  template <typename Change>
  void PatchHeader(const FileDecl& decl, Change change) {
    // The whole file is read and written back, so only the first 85 bytes change. The file must be
    // at least that long and its header still valid, or the decode below fails.
    auto bytes = dir_.Read(HostPath(decl.dos_name));
    DataHeader h;
    // ASSERT_TRUE returns from this helper only. After a failed decode the file is left unpatched
    // and the calling test carries on.
    ASSERT_TRUE(DecodeHeader(std::span<const std::uint8_t, kDataHeaderSize>(bytes.data(), 85),
                             OwnerKey(kOwner), &h));
    change(h);
    // Encoding again renews the checksum. With a stale one, Open would answer 36 for the checksum
    // and the field under test would never be the reason.
    auto encoded = EncodeHeader(h, OwnerKey(kOwner));
    std::copy(encoded.begin(), encoded.end(), bytes.begin());
    dir_.Write(HostPath(decl.dos_name), bytes);
  }
  // The length is data_length, without the 5-byte slot header: 147 bytes for PHRASE, 22 for
  // AFFEKT.
  static std::vector<std::uint8_t> Record(const FileDecl& decl, char fill) {
    return std::vector<std::uint8_t>(decl.data_length, static_cast<std::uint8_t>(fill));
  }

  ScratchDir dir_;
  testing::FakeClock clock_;
};

TEST_F(DataFileTest, EmptyFilesHaveTheDeclaredLayout) {
  struct Case {
    const FileDecl& decl;
    std::uintmax_t size;
    std::uint16_t attributes;
  };
  for (const Case& c : {Case{PhraseDecl(), 328, 0x00A6}, Case{AffektDecl(), 164, 0x00E6}}) {
    Create(c.decl);
    // With no records the file ends where slot 1 would begin, which is why the same number is
    // expected as data_offset below.
    EXPECT_EQ(dir_.Size(HostPath(c.decl.dos_name)), c.size) << c.decl.label;
    auto bytes = dir_.Read(HostPath(c.decl.dos_name));
    EXPECT_EQ(bytes[0], 'C');
    EXPECT_EQ(bytes[1], '3');
    // The attributes are stored low byte first and are not enciphered, so they can be read here
    // without the owner key.
    EXPECT_EQ(bytes[2] | (bytes[3] << 8), c.attributes);
    auto file = Open(c.decl);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->header().data_offset, c.size);
    EXPECT_EQ(file->header().record_length, c.decl.record_length());
    EXPECT_EQ(file->header().record_count, 0u);
    EXPECT_EQ(std::string(file->header().record_name.data(), 12), "RECORD      ");
  }
}

TEST_F(DataFileTest, EncipheringLeavesPlainTheDocumentedBytes) {
  Create(PhraseDecl());
  auto bytes = dir_.Read("DAT/PHRASE.DAT");
  const std::uint16_t key = OwnerKey(kOwner);
  // The picture descriptor closes the block: a plain length of 4, then "N05\0" enciphered.
  EXPECT_EQ(bytes[322], 4);
  EXPECT_EQ(bytes[323], 0);
  // The descriptor block ends at 328, where the slots start: two length bytes at 322 and 323, then
  // four bytes of text at 324 to 327.
  std::vector<std::uint8_t> picture(bytes.begin() + 324, bytes.begin() + 328);
  // Enciphering is its own inverse, so the same call with the same key turns the stored bytes back
  // into plain text.
  Encipher(picture, key);
  EXPECT_EQ(std::string(picture.begin(), picture.end()), std::string("N05\0", 4));
  // The first field descriptor deciphers to its name; its odd last byte is plain (0).
  std::vector<std::uint8_t> field(bytes.begin() + 85, bytes.begin() + 85 + 27);
  // Checked before deciphering. The cipher works on two-byte words, so 27 bytes give 13 words and
  // byte 26 is left as it is.
  EXPECT_EQ(field[26], 0);
  Encipher(field, key);
  EXPECT_EQ(std::string(field.begin() + 1, field.begin() + 17), "PHR:NUMBER      ");
  EXPECT_EQ(field[0], kFieldPicture);
  EXPECT_EQ(field[25], 1);  // picture number
}

// The key is a 16-bit sum of little-endian words added to kOwnerKeySeed: "AB" is 0x41, 0x42 and
// counts as 0x4241. Trailing blanks are dropped first, and a last odd byte is ignored, so "AB",
// "ABC" and "AB    " share one key. Two words of 0xffff sum to 0x1fffe, of which 0xfffe remains.
TEST(OwnerKeyTest, SumsWordsOfTheStrippedString) {
  struct Case {
    std::string_view owner;
    std::uint16_t key;
  };
  const Case cases[] = {
      {"", kOwnerKeySeed},
      {"AB", static_cast<std::uint16_t>(kOwnerKeySeed + 0x4241)},
      {"ABC", static_cast<std::uint16_t>(kOwnerKeySeed + 0x4241)},  // odd byte not added
      {"AB    ", static_cast<std::uint16_t>(kOwnerKeySeed + 0x4241)},
      {"\xff\xff\xff\xff", static_cast<std::uint16_t>(kOwnerKeySeed + 0xfffe)},  // carry dropped
  };
  for (const Case& c : cases) EXPECT_EQ(OwnerKey(c.owner), c.key) << c.owner;
}

TEST(ChangeStampTest, DatesAndTimes) {
  // Dates are days counted from 28 December 1800, which is day 0. The hundred years 1801 to 1900
  // hold 24 leap days, hence 36524; 1901 to 2000 hold 25, as 2000 is a leap year, hence 36525.
  EXPECT_EQ(ChangeDate(1800, 12, 28), 0u);
  EXPECT_EQ(ChangeDate(1801, 1, 1), 4u);
  EXPECT_EQ(ChangeDate(1901, 1, 1), 4u + 36524u);  // 1900 is no leap year
  EXPECT_EQ(ChangeDate(2001, 1, 1), 4u + 36524u + 36525u);
  // Times are hundredths of a second since midnight plus one, so midnight is 1 and the last
  // hundredth of the day is 24 * 60 * 60 * 100 = 8 640 000.
  EXPECT_EQ(ChangeTime(0, 0, 0, 0), 1u);
  EXPECT_EQ(ChangeTime(23, 59, 59, 99), 8'640'000u);
}

TEST_F(DataFileTest, FreeSlotsAreReusedMostRecentlyDeletedFirst) {
  Create(PhraseDecl());
  auto file = Open(PhraseDecl());
  // The loop stops before 'f', so five records fill slots 1 to 5.
  for (char c = 'a'; c < 'f'; ++c) file->AddRecord(Record(PhraseDecl(), c));
  file->DeleteRecord(5);
  file->DeleteRecord(2);
  // Slot 2 was deleted last and heads the chain, with slot 5 behind it. As slot 5 is gone, the
  // last live record falls back to 4.
  EXPECT_EQ(file->header().free_head, 2u);
  EXPECT_EQ(file->header().last_live_record, 4u);
  EXPECT_EQ(file->AddRecord(Record(PhraseDecl(), 'x')), 2u);
  EXPECT_EQ(file->AddRecord(Record(PhraseDecl(), 'y')), 5u);
  // The chain is empty after 2 and 5 are taken again, so this record is appended as slot 6.
  EXPECT_EQ(file->AddRecord(Record(PhraseDecl(), 'z')), 6u);
  EXPECT_EQ(file->header().deleted_count, 0u);
  EXPECT_EQ(file->header().last_live_record, 6u);
  // Closing first makes the checks below read what reached the disk rather than this handle's
  // memory.
  file.reset();

  auto reopened = Open(PhraseDecl());
  std::vector<std::uint8_t> data(147);
  ASSERT_TRUE(reopened->ReadRecord(2, data));
  EXPECT_EQ(data, Record(PhraseDecl(), 'x'));
  EXPECT_EQ(reopened->header().record_count, 6u);
}

TEST_F(DataFileTest, DeletingTheOnlyRecordClearsFirstAndLast) {
  Create(AffektDecl());
  auto file = Open(AffektDecl());
  file->AddRecord(Record(AffektDecl(), 'q'));
  file->DeleteRecord(1);
  EXPECT_EQ(file->header().first_live_record, 0u);
  EXPECT_EQ(file->header().last_live_record, 0u);
  // record_count counts slots, not live records, so it stays at 1 after the delete.
  EXPECT_EQ(file->header().record_count, 1u);
  // The buffer is filled with '-' to show that ReadRecord leaves it alone when the slot is
  // deleted: it returns false and the first byte is unchanged.
  std::vector<std::uint8_t> data(22, '-');
  EXPECT_FALSE(file->ReadRecord(1, data));
  EXPECT_EQ(data[0], '-');
  // The deleted slot keeps its data; only the slot header changed.
  auto bytes = dir_.Read("DAT/AFFEKT.DAT");
  EXPECT_EQ(bytes[164], kSlotAdded | kSlotDeleted);
  file.reset();
  EXPECT_EQ(Open(AffektDecl())->header().first_live_record, 0u);
}

TEST_F(DataFileTest, RecordDataIsEncipheredOnDisk) {
  Create(AffektDecl());
  auto file = Open(AffektDecl());
  file->AddRecord(Record(AffektDecl(), 'q'));
  auto bytes = dir_.Read("DAT/AFFEKT.DAT");
  ASSERT_EQ(bytes.size(), 164u + 27u);
  EXPECT_EQ(bytes[164], kSlotAdded);
  // Slot 1 starts at 164 with a 5-byte slot header in plain bytes, so the enciphered data runs
  // from 169 to the end of the file.
  std::vector<std::uint8_t> data(bytes.begin() + 169, bytes.end());
  EXPECT_NE(data, Record(AffektDecl(), 'q'));
  Encipher(data, OwnerKey(kOwner));
  EXPECT_EQ(data, Record(AffektDecl(), 'q'));
}

TEST_F(DataFileTest, StampsWithinOneHundredthStillMoveOn) {
  Create(AffektDecl());  // stamped 10:00:00.00, i.e. 3 600 001
  auto file = Open(AffektDecl());
  const std::uint32_t created = file->header().change_time;
  ASSERT_EQ(created, ChangeTime(10, 0, 0, 0));
  // The fake clock stands still: each change moves on by one and never back to the
  // clock's value, so no two changes of the day share a stamp.
  file->AddRecord(Record(AffektDecl(), 'a'));
  EXPECT_EQ(file->header().change_time, created + 1);
  file->AddRecord(Record(AffektDecl(), 'b'));
  EXPECT_EQ(file->header().change_time, created + 2);
  clock_.Advance(500);
  file->DeleteRecord(1);
  // Advance counts hundredths, so the clock now reads created + 500. That is past the last stamp,
  // created + 2, and the clock's time is used again.
  EXPECT_EQ(file->header().change_time, created + 500);
  EXPECT_EQ(file->header().change_date, ChangeDate(2026, 12, 22));
}

// The stamp, date and time together, only moves forward and stays within 1 to 8 640 000:
// a bump past 23:59:59.99 carries into the next day, and a clock behind the last stamp
// (standing still, or stepped back across midnight) gives the last stamp plus one.
TEST_F(DataFileTest, StampsCarryIntoTheNextDayAndNeverGoBack) {
  const std::uint32_t day = ChangeDate(2026, 12, 22);
  const std::uint32_t last = ChangeTime(23, 59, 59, 99);
  clock_.SetLocal(2026, 12, 22, 23, 59, 59);
  clock_.Advance(99);  // the clock stands at 23:59:59.99
  Create(AffektDecl());
  auto file = Open(AffektDecl());
  ASSERT_EQ(file->header().change_time, last);
  const auto stamp = [&] {
    return std::pair{file->header().change_date, file->header().change_time};
  };
  file->AddRecord(Record(AffektDecl(), 'a'));
  // The clock still shows the last hundredth of the day, so the bump by one would give 8 640 001;
  // it becomes time 1 of the following day.
  EXPECT_EQ(stamp(), std::pair(day + 1, 1u));
  file->AddRecord(Record(AffektDecl(), 'b'));
  EXPECT_EQ(stamp(), std::pair(day + 1, 2u));

  // The clock goes on into the next day past the stamp: the clock's time is taken.
  clock_.SetLocal(2026, 12, 23, 0, 0, 1);
  file->DeleteRecord(1);
  EXPECT_EQ(stamp(), std::pair(day + 1, ChangeTime(0, 0, 1, 0)));
  // Set back across midnight: the stamp moves on from the last one, not back a day.
  clock_.SetLocal(2026, 12, 22, 23, 59, 58);
  file->AddRecord(Record(AffektDecl(), 'c'));
  // One second past midnight is stamp 101. The clock now lies on the day before, so the stamp
  // becomes 102 and keeps its date.
  EXPECT_EQ(stamp(), std::pair(day + 1, ChangeTime(0, 0, 1, 0) + 1));
  file.reset();
  const DataHeader reopened = Open(AffektDecl())->header();
  EXPECT_EQ(std::pair(reopened.change_date, reopened.change_time),
            std::pair(day + 1, ChangeTime(0, 0, 1, 0) + 1));
}

// A file stamped out of range by an older version (24:00:07.56) is read as that moment of
// the next day, and the next change moves on from there.
TEST_F(DataFileTest, AStampPastMidnightFromAnOlderVersionMovesOnInRange) {
  Create(AffektDecl());
  {
    auto file = Open(AffektDecl());
    file->AddRecord(Record(AffektDecl(), 'a'));
  }
  PatchHeader(AffektDecl(), [](DataHeader& h) {
    h.change_date = ChangeDate(2026, 12, 21);
    h.change_time = 8'640'756;
  });
  clock_.SetLocal(2026, 12, 21, 23, 0);  // the clock is behind the stamp
  auto file = Open(AffektDecl());
  file->AddRecord(Record(AffektDecl(), 'b'));
  EXPECT_EQ(file->header().change_date, ChangeDate(2026, 12, 22));
  // 8 640 756 less one day of 8 640 000 is 756 on 22 December, and the added record moves it to
  // 757. The clock, at 23:00 on the 21st, is earlier and is not used.
  EXPECT_EQ(file->header().change_time, 757u);
}

// Each case starts from the same sound three-record file, makes one kind of damage and expects the
// code Open gives for it. Cases that alter raw header bytes leave the checksum stale; those
// through PatchHeader keep it valid, so a later check has to notice the value itself.
TEST_F(DataFileTest, DamagedFilesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(DataFileTest&)> damage;
    int code;
  };
  const Case cases[] = {
      {"short header",
       [](DataFileTest& t) {
         t.dir_.Write("DAT/PHRASE.DAT", {'C', '3', 0});
       },
       36},
      {"signature",
       [](DataFileTest& t) {
         auto b = t.dir_.Read("DAT/PHRASE.DAT");
         b[0] = 'X';
         t.dir_.Write("DAT/PHRASE.DAT", b);
       },
       36},
      {"enciphering attribute",
       [](DataFileTest& t) {
         auto b = t.dir_.Read("DAT/PHRASE.DAT");
         b[2] &= ~kAttrEnciphered;
         t.dir_.Write("DAT/PHRASE.DAT", b);
       },
       47},
      {"checksum",
       [](DataFileTest& t) {
         auto b = t.dir_.Read("DAT/PHRASE.DAT");
         // One flipped bit inside the header with no new checksum is enough for a refusal.
         b[30] ^= 1;
         t.dir_.Write("DAT/PHRASE.DAT", b);
       },
       36},
      {"refused",
       [](DataFileTest& t) {
         t.PatchHeader(PhraseDecl(), [](DataHeader& h) { h.attributes |= kAttrRefused; });
       },
       27},
      {"record length",
       [](DataFileTest& t) {
         // A PHRASE slot is 5 + 147 = 152 bytes, so 150 contradicts the declaration.
         t.PatchHeader(PhraseDecl(), [](DataHeader& h) { h.record_length = 150; });
       },
       47},
      {"key count",
       [](DataFileTest& t) { t.PatchHeader(PhraseDecl(), [](DataHeader& h) { h.key_count = 2; }); },
       47},
      {"record count beyond the file",
       [](DataFileTest& t) {
         // Four slots would need 328 + 4 * 152 = 936 bytes, while the file has 784.
         t.PatchHeader(PhraseDecl(), [](DataHeader& h) { h.record_count = 4; });
       },
       36},
      {"deleted beyond records",
       [](DataFileTest& t) {
         t.PatchHeader(PhraseDecl(), [](DataHeader& h) { h.deleted_count = 9; });
       },
       36},
      {"first live on a deleted slot",
       [](DataFileTest& t) {
         t.PatchHeader(PhraseDecl(), [](DataHeader& h) { h.first_live_record = 2; });
       },
       36},
      {"free chain out of range",
       [](DataFileTest& t) { t.PatchHeader(PhraseDecl(), [](DataHeader& h) { h.free_head = 7; }); },
       36},
      {"free chain too short",
       [](DataFileTest& t) {
         // The chain from slot 2 has one link, so a count of two deleted slots cannot be met by
         // following it.
         t.PatchHeader(PhraseDecl(), [](DataHeader& h) {
           h.deleted_count = 2;
           h.first_live_record = 1;
         });
       },
       36},
      {"free chain loops",
       [](DataFileTest& t) {
         auto b = t.dir_.Read("DAT/PHRASE.DAT");
         // Slot 2 starts at 328 + 152; byte 0 holds its flags and the next-free pointer begins at
         // byte 1, low byte first. Slot headers are not enciphered, so the pointer can be written
         // directly.
         b[328 + 152 + 1] = 2;  // slot 2 points at itself
         t.dir_.Write("DAT/PHRASE.DAT", b);
       },
       36},
      {"key flags differ",
       [](DataFileTest& t) {
         auto b = t.dir_.Read("DAT/PHRASE.DAT");
         // The six field descriptors of 27 bytes each follow the 85-byte header, so this lands in
         // the first key descriptor after them. Only the duplicates flag is flipped, and it gets
         // its own code, 42.
         b[85 + 6 * 27 + 17] ^= kKeyDuplicates;
         t.dir_.Write("DAT/PHRASE.DAT", b);
       },
       42},
  };
  for (const Case& c : cases) {
    // Three records, slot 2 deleted: free_head 2, deleted_count 1.
    Create(PhraseDecl());
    {
      auto file = Open(PhraseDecl());
      for (char ch : {'a', 'b', 'c'}) file->AddRecord(Record(PhraseDecl(), ch));
      file->DeleteRecord(2);
    }
    // Proves the file opens before the damage, so the code that follows can come only from the
    // damage.
    ASSERT_EQ(OpenCode(PhraseDecl()), 0) << c.what;
    c.damage(*this);
    EXPECT_EQ(OpenCode(PhraseDecl()), c.code) << c.what;
  }
}

TEST_F(DataFileTest, WrongOwnerFailsTheChecksum) {
  Create(PhraseDecl());
  std::unique_ptr<DataFile> file;
  try {
    DataFile::Open(ctx(), PhraseDecl(), Path(PhraseDecl()), "C:/X/DAT/PHRASE.DAT", "Another-One",
                   true, &file);
    FAIL() << "opened under another owner";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code(), err::kInvalidDataFile);
    // The subject is the display name passed as the fourth argument, not the scratch path that was
    // actually opened.
    EXPECT_EQ(e.subject(), "C:/X/DAT/PHRASE.DAT");
    EXPECT_EQ(std::string(e.what()).find("Owner"), std::string::npos);
  }
}

TEST_F(DataFileTest, LockBitAndTransactionMarkAreClearedAtOpen) {
  Create(AffektDecl());
  PatchHeader(AffektDecl(), [](DataHeader& h) {
    h.attributes |= kAttrLocked;
    h.transaction_mark = 77;
  });
  // The handle is a temporary and is gone at the end of this statement, so the header decoded
  // below is the one Open left on disk.
  ASSERT_TRUE(Open(AffektDecl()));
  auto bytes = dir_.Read("DAT/AFFEKT.DAT");
  DataHeader h;
  ASSERT_TRUE(DecodeHeader(std::span<const std::uint8_t, kDataHeaderSize>(bytes.data(), 85),
                           OwnerKey(kOwner), &h));
  EXPECT_EQ(h.attributes, 0x00E6);
  EXPECT_EQ(h.transaction_mark, 0u);
}

TEST_F(DataFileTest, RepairRecomputesCountsAndChainFromTheSlots) {
  Create(PhraseDecl());
  {
    auto file = Open(PhraseDecl());
    for (char c = 'a'; c < 'f'; ++c) file->AddRecord(Record(PhraseDecl(), c));
    file->DeleteRecord(1);
    file->DeleteRecord(4);
  }
  // An interrupted append: one more slot on disk, a half slot after it, stale counts.
  auto bytes = dir_.Read("DAT/PHRASE.DAT");
  // The last 152 bytes are live slot 5. Its copy becomes a sixth slot, and 40 bytes of another
  // copy stand for an append that stopped part way.
  std::vector<std::uint8_t> slot(bytes.end() - 152, bytes.end());
  bytes.insert(bytes.end(), slot.begin(), slot.end());
  bytes.insert(bytes.end(), slot.begin(), slot.begin() + 40);
  dir_.Write("DAT/PHRASE.DAT", bytes);
  PatchHeader(PhraseDecl(), [](DataHeader& h) {
    h.record_count = 2;
    h.deleted_count = 0;
    h.free_head = 0;
  });
  std::unique_ptr<DataFile> file;
  // The false argument lets the file open despite its stale counts, so that the repair can work on
  // it.
  ASSERT_EQ(DataFile::Open(ctx(), PhraseDecl(), Path(PhraseDecl()), "DATA", kOwner, false, &file),
            0);
  file->RepairFromSlots();
  // The slots decide, not the header: six whole slots, of which 1 and 4 carry the deleted flag.
  // The 40 trailing bytes are no whole slot and are cut off, which the size check below confirms.
  EXPECT_EQ(file->header().record_count, 6u);
  EXPECT_EQ(file->header().deleted_count, 2u);
  EXPECT_EQ(file->header().first_live_record, 2u);
  EXPECT_EQ(file->header().last_live_record, 6u);
  EXPECT_EQ(file->LiveRecords(), (std::vector<std::uint32_t>{2, 3, 5, 6}));
  EXPECT_EQ(dir_.Size("DAT/PHRASE.DAT"), 328u + 6 * 152u);
  file.reset();
  EXPECT_EQ(OpenCode(PhraseDecl()), 0);  // the repaired file passes every check
}

// What a handle without kept slots reads from the file: (live, data) of every slot.
std::vector<std::pair<bool, std::vector<std::uint8_t>>> SlotsOnDisk(DataFile::Context ctx,
                                                                    const std::string& path) {
  std::unique_ptr<DataFile> file;
  // The writing handle holds the write lock, so this one is read-only and keeps nothing.
  EXPECT_EQ(DataFile::Open(ctx, PhraseDecl(), path, "DATA", kOwner, false, &file),
            err::kFileOpenedReadOnly);
  std::vector<std::pair<bool, std::vector<std::uint8_t>>> slots;
  for (std::uint32_t n = 1; file && n <= file->header().record_count; ++n) {
    // Zeroed for each slot, so a deleted one, whose data is not read, leaves no bytes of the slot
    // before it.
    std::vector<std::uint8_t> data(147, 0);
    bool live = file->ReadRecord(n, data);
    slots.push_back({live, data});
  }
  return slots;
}

TEST_F(DataFileTest, KeptSlotsNeverDifferFromTheFile) {
  const std::size_t kSlot = 152 + 4;
  // The budgets keep no slots, at most a few (468 bytes against six slots of 152), and the default
  // amount, so reads come from the file, from memory or from a mix of both.
  for (std::size_t budget : {std::size_t{0}, 3 * kSlot, kSlotCacheDefaultBytes}) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    dir_.Remove("DAT/PHRASE.DAT");
    Create(PhraseDecl());
    testing::FaultFileSystem faults(HostFileSystem());
    DataFile::Context faulty{faults, clock_, nullptr};
    std::unique_ptr<DataFile> file;
    ASSERT_EQ(DataFile::Open(faulty, PhraseDecl(), Path(PhraseDecl()), "DATA", kOwner, true, &file),
              0);
    file->SetSlotCacheBytes(budget);
    // Compares every slot as this handle sees it with a fresh read-only handle on the same file.
    // For deleted slots only the state is compared, not the data. An ASSERT in here leaves the
    // lambda, not the test.
    auto expect_same = [&](const char* after) {
      SCOPED_TRACE(after);
      auto on_disk = SlotsOnDisk(ctx(), Path(PhraseDecl()));
      ASSERT_EQ(on_disk.size(), file->header().record_count);
      for (std::uint32_t n = 1; n <= on_disk.size(); ++n) {
        std::vector<std::uint8_t> data(147, 0);
        bool live = file->ReadRecord(n, data);
        EXPECT_EQ(live, on_disk[n - 1].first) << "slot " << n;
        if (live) {
          EXPECT_EQ(data, on_disk[n - 1].second) << "slot " << n;
        }
        EXPECT_EQ(file->ReadSlotHeader(n).deleted(), !live) << "slot " << n;
      }
    };
    for (char c = 'a'; c <= 'f'; ++c) file->AddRecord(Record(PhraseDecl(), c));
    expect_same("adding");
    file->RewriteRecord(2, Record(PhraseDecl(), 'B'));
    file->DeleteRecord(3);
    file->DeleteRecord(5);
    expect_same("rewriting and deleting kept slots");
    // Slot 5 was freed after slot 3, so it is reused first and 3 stays free.
    EXPECT_EQ(file->AddRecord(Record(PhraseDecl(), 'E')), 5u);
    expect_same("reusing a freed slot");

    // A rewrite that fails half-way: what the file holds now is what is read.
    faults.FailWrites(testing::FaultFileSystem::Fault::kShortWrite);
    // The short write may leave slot 1 with part new and part old bytes, so neither the kept copy
    // nor the new record may be served afterwards.
    EXPECT_THROW(file->RewriteRecord(1, Record(PhraseDecl(), 'X')), FatalError);
    expect_same("a failed rewrite");

    // Slots changed behind the handle's back are seen again after a repair.
    auto bytes = dir_.Read("DAT/PHRASE.DAT");
    bytes[328 + 5 + 0] ^= 0x01;            // the data of slot 1
    bytes[328 + 3 * 152] |= kSlotDeleted;  // slot 4
    dir_.Write("DAT/PHRASE.DAT", bytes);
    // The bytes were changed through dir_, which the handle knows nothing of. The repair has to
    // drop the kept slots, or slot 1 would still read with its old data and slot 4 as live.
    file->RepairFromSlots();
    expect_same("a repair");
  }
}

TEST_F(DataFileTest, ScanRecordsReadsWhatReadRecordReads) {
  Create(PhraseDecl());
  auto file = Open(PhraseDecl());
  for (char c = 'a'; c <= 'k'; ++c) file->AddRecord(Record(PhraseDecl(), c));
  // Deleting the first slot, a neighbouring pair and the last one leaves 2, 3, 6, 7, 8, 9 and 10
  // live, so gaps fall at both ends and in the middle.
  for (std::uint32_t n : {1u, 4u, 5u, 11u}) file->DeleteRecord(n);
  file.reset();
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> want;
  auto reader = Open(PhraseDecl());
  for (std::uint32_t n = 1; n <= reader->header().record_count; ++n) {
    std::vector<std::uint8_t> data(147);
    if (reader->ReadRecord(n, data)) want.push_back({n, data});
  }
  reader.reset();
  // Blocks of one slot, of three (ending inside the file), and larger than the file.
  for (std::size_t block : {std::size_t{1}, std::size_t{3 * 152 + 20}, kScanBlockBytes}) {
    SCOPED_TRACE("block " + std::to_string(block));
    // A new handle for each block size, so that no pass can draw on slots an earlier one has kept.
    auto scanned_file = Open(PhraseDecl());
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> got;
    scanned_file->ScanRecords(
        [&](std::uint32_t n, std::span<const std::uint8_t> data) {
          got.push_back({n, {data.begin(), data.end()}});
        },
        block);
    // The vectors are compared in order, so the scan must visit live records by rising number,
    // each once, whatever the block size.
    EXPECT_EQ(got, want);
  }

  // A last slot cut short stops the scan as it stops ReadRecord, after the slots before it.
  auto bytes = dir_.Read("DAT/PHRASE.DAT");
  bytes.resize(bytes.size() - 152 - 10);  // slot 11 (deleted) gone, slot 10 short
  dir_.Write("DAT/PHRASE.DAT", bytes);
  PatchHeader(PhraseDecl(), [](DataHeader& h) { h.record_count = 10; });
  std::unique_ptr<DataFile> cut;
  // The full check is left out because the file is inconsistent on purpose: slot 10 should end at
  // 1848 but the file stops at 1838, and the free chain still starts at slot 11.
  ASSERT_EQ(DataFile::Open(ctx(), PhraseDecl(), Path(PhraseDecl()), "DATA", kOwner, false, &cut),
            0);
  std::vector<std::uint8_t> data(147);
  try {
    cut->ReadRecord(10, data);
    FAIL() << "ReadRecord read a short slot";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code(), err::kInvalidDataFile);
  }
  std::vector<std::uint32_t> visited;
  try {
    cut->ScanRecords([&](std::uint32_t n, std::span<const std::uint8_t>) { visited.push_back(n); });
    FAIL() << "ScanRecords read a short slot";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code(), err::kInvalidDataFile);
  }
  // The whole slots before the cut were delivered before the throw, so a caller of ScanRecords may
  // already have handled records when the error arrives.
  EXPECT_EQ(visited, (std::vector<std::uint32_t>{2, 3, 6, 7, 8, 9}));
}

}  // namespace
}  // namespace veska::storage
