// The slot checksums beside a data file: damage to a record is named by its number, sums
// that do not belong to the data file are made anew and said so, and a salvage of the
// data file makes the key files from it whatever state they are in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "storage/check.h"
#include "storage/coding.h"
#include "storage/fileops.h"
#include "tests/storage/engine_fixture.h"

namespace veska::storage {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::Number;

constexpr std::size_t kSlot0 = 328;  // data_offset of PHRASE.DAT
constexpr std::size_t kSlotLength = 152;

class SlotSumsTest : public testing::EngineTest {
 protected:
  void MakePhrases(int count) {
    ASSERT_EQ(testing::StartFile(PHRASE()), 0);
    for (int n = 1; n <= count; ++n) {
      ASSERT_EQ(Add({Number(n), "phrase " + std::to_string(n), "01", "ru"}), 0);
    }
    PHRASE().CLOSE();
  }
  void Flip(const std::string& file, std::size_t offset) {
    auto bytes = dir_.Read(file);
    ASSERT_LT(offset, bytes.size());
    bytes[offset] ^= 0x5A;
    dir_.Write(file, bytes);
  }
  std::vector<std::string> Notes() {
    std::vector<std::string> notes;
    CheckFile(HostFileSystem(), PhraseDecl(), dir_.At("DAT/PHRASE.DAT"), testing::kTestOwner,
              &notes);
    return notes;
  }
  // The numbers of the records that the check calls damaged.
  std::vector<std::uint32_t> Damaged() {
    std::vector<std::uint32_t> records;
    for (const std::string& line : Problems(PhraseDecl())) {
      const auto at = line.find(": record ");
      if (at != std::string::npos && line.find(" is damaged") != std::string::npos) {
        records.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(at + 9))));
      }
    }
    return records;
  }
};

TEST_F(SlotSumsTest, CheckNamesEachDamagedRecord) {
  MakePhrases(500);
  ASSERT_TRUE(Problems(PhraseDecl()).empty());
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint32_t record;
  } cases[] = {
      {"a byte of a wording", 1000, 5},
      {"a byte far into the file", 63000, 413},
      {"the status byte of a slot", kSlot0 + 41 * kSlotLength, 42},
      {"the last byte of the last slot", kSlot0 + 500 * kSlotLength - 1, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Flip("DAT/PHRASE.DAT", c.offset);
    EXPECT_THAT(Damaged(), ElementsAre(c.record));
    Flip("DAT/PHRASE.DAT", c.offset);
    EXPECT_TRUE(Problems(PhraseDecl()).empty());
  }
  // The specified files keep their layout: the sums are a file of their own.
  EXPECT_EQ(dir_.Size("DAT/PHRASE.DAT"), kSlot0 + 500 * kSlotLength);
  EXPECT_EQ(dir_.Size("DAT/PHRASE.SUM"), 16u + 500 * 4);
}

TEST_F(SlotSumsTest, SumsFollowEveryChangeAndAnInterruptedOne) {
  MakePhrases(5);
  ASSERT_EQ(PHRASE().OPEN(), 0);
  ASSERT_EQ(PHRASE().GET(2), 0);
  ASSERT_EQ(PHRASE().DELETE(), 0);
  ASSERT_EQ(PHRASE().GET(4), 0);
  AssignText(E().PHR.PHR_ENGL1(), "changed");
  ASSERT_EQ(PHRASE().PUT(), 0);
  ASSERT_EQ(Add({Number(9), "nine", "01", "ru"}), 0);  // reuses slot 2
  PHRASE().CLOSE();
  EXPECT_TRUE(Problems(PhraseDecl()).empty());

  // Killed after the slot was written, before its sum: the marker names the slot, and the
  // repair takes its sum anew, while the damage planted in another slot is still found.
  auto sums = dir_.Read("DAT/PHRASE.SUM");
  ASSERT_EQ(PHRASE().OPEN(), 0);
  ASSERT_EQ(PHRASE().GET(3), 0);
  AssignText(E().PHR.PHR_ENGL1(), "torn");
  ASSERT_EQ(PHRASE().PUT(), 0);
  PHRASE().CLOSE();
  dir_.Write("DAT/PHRASE.SUM", sums);
  std::vector<std::uint8_t> marker{'1', 0, 0, 0, 0};
  Put32(&marker[1], 3);
  dir_.Write("DAT/PHRASE.UPD", marker);
  Flip("DAT/PHRASE.DAT", kSlot0 + 4 * kSlotLength + 20);  // record 5
  EXPECT_EQ(testing::StartFile(PHRASE()), 0);
  PHRASE().CLOSE();
  EXPECT_THAT(Damaged(), ElementsAre(5u));
}

TEST_F(SlotSumsTest, SumsThatDoNotBelongAreMadeFromTheDataFileAndSaidSo) {
  MakePhrases(3);
  const auto old_sums = dir_.Read("DAT/PHRASE.SUM");
  ASSERT_EQ(PHRASE().OPEN(), 0);
  ASSERT_EQ(Add({Number(4), "four", "01", "ru"}), 0);
  PHRASE().CLOSE();
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* said;
  } cases[] = {
      {"missing (older data)", [&] { dir_.Remove("DAT/PHRASE.SUM"); }, "no record checksums"},
      {"those of an older data file", [&] { dir_.Write("DAT/PHRASE.SUM", old_sums); },
       "did not belong"},
      {"not a sum file",
       [&] {
         dir_.Write("DAT/PHRASE.SUM", {'x', 'y'});
       },
       "did not belong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const auto notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_THAT(notes[0], HasSubstr(c.said));
    EXPECT_TRUE(Problems(PhraseDecl()).empty());
    EXPECT_TRUE(Notes().empty());  // made now, kept from here on
    Flip("DAT/PHRASE.DAT", kSlot0 + 3 * kSlotLength + 30);
    EXPECT_THAT(Damaged(), ElementsAre(4u));
    Flip("DAT/PHRASE.DAT", kSlot0 + 3 * kSlotLength + 30);
  }
}

TEST_F(SlotSumsTest, SalvageMakesTheKeysWhateverTheirStateAndKeepsTheWholeRecords) {
  const auto flip = [](testing::ScratchDir& d, const char* file, std::size_t offset) {
    auto bytes = d.Read(file);
    bytes[offset] ^= 0x5A;
    d.Write(file, bytes);
  };
  struct Case {
    const char* what;
    std::function<void(testing::ScratchDir&)> damage;
    std::uint32_t records;
    std::uint64_t bytes_cut;
    bool header_remade = false;
  } cases[] = {
      {"a flipped count in the PHRASE.DAT header",
       [&](testing::ScratchDir& d) { flip(d, "DAT/PHRASE.DAT", 6); }, 20, 0, true},
      {"a flipped signature and attributes",
       [&](testing::ScratchDir& d) {
         flip(d, "DAT/PHRASE.DAT", 0);
         flip(d, "DAT/PHRASE.DAT", 2);
       },
       20, 0, true},
      {"a flipped header byte of PHRASE.K01",
       [](testing::ScratchDir& d) {
         auto bytes = d.Read("DAT/PHRASE.K01");
         bytes[29] ^= 0x5A;  // node_capacity
         d.Write("DAT/PHRASE.K01", bytes);
       },
       20, 0},
      {"PHRASE.K02 of the wrong length",
       [](testing::ScratchDir& d) { std::filesystem::resize_file(d.At("DAT/PHRASE.K02"), 700); },
       20, 0},
      {"PHRASE.K03 missing", [](testing::ScratchDir& d) { d.Remove("DAT/PHRASE.K03"); }, 20, 0},
      {"PHRASE.K01 empty",
       [](testing::ScratchDir& d) { std::filesystem::resize_file(d.At("DAT/PHRASE.K01"), 0); }, 20,
       0},
      {"PHRASE.DAT one byte short",
       [](testing::ScratchDir& d) {
         std::filesystem::resize_file(d.At("DAT/PHRASE.DAT"), kSlot0 + 20 * kSlotLength - 1);
       },
       19, kSlotLength - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_.At("DAT"));
    std::filesystem::create_directory(dir_.At("DAT"));
    Restart();
    MakePhrases(20);
    c.damage(dir_);
    DataFile::Repair repair;
    DataFile::SumsState sums{};
    ASSERT_EQ(PHRASE().SALVAGE(&repair, &sums), 0);
    EXPECT_EQ(repair.bytes_cut, c.bytes_cut);
    EXPECT_EQ(repair.header_remade, c.header_remade);
    EXPECT_EQ(repair.slots_after, c.records);
    EXPECT_EQ(PHRASE().RECORDS(), c.records);
    PHRASE().SET(kPhrKL);
    EXPECT_EQ(Step(false), Number(static_cast<int>(c.records)));
    PHRASE().CLOSE();
    EXPECT_TRUE(Problems(PhraseDecl()).empty());
    EXPECT_EQ(testing::StartFile(PHRASE()), 0);
    PHRASE().CLOSE();
  }
}

// A header that fails its checksum because the owner string differs is no damage to
// repair: the descriptors tell, and the file is left as it is.
TEST_F(SlotSumsTest, SalvageRefusesAnotherOwnersFile) {
  MakePhrases(3);
  const auto before = dir_.Read("DAT/PHRASE.DAT");
  Engine other(HostFileSystem(), clock_, nullptr, "AnotherOwner", dir_.path());
  DataFile::Repair repair;
  DataFile::SumsState sums{};
  EXPECT_THROW(other.PHRASE.SALVAGE(&repair, &sums), FatalError);
  EXPECT_EQ(dir_.Read("DAT/PHRASE.DAT"), before);
}

// A key entry for a slot the data file does not have is damage to the key file, and the
// stop says so instead of blaming the data file.
TEST_F(SlotSumsTest, AKeyEntryBeyondTheRecordsStopsNamingTheKeyFile) {
  MakePhrases(3);
  auto key = dir_.Read("DAT/PHRASE.K01");
  Put32(&key[512 + 13 + 9], 9999);  // record number of the second leaf entry
  dir_.Write("DAT/PHRASE.K01", key);
  ASSERT_EQ(PHRASE().OPEN(), 0);
  PHRASE().SET(kPhrKL);
  EXPECT_EQ(Step(true), Number(1));
  try {
    PHRASE().NEXT();
    FAIL() << "the stray entry was not noticed";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code(), err::kInvalidKeyFile);
    EXPECT_THAT(e.subject(), ::testing::EndsWith("DAT/PHRASE.K01"));
  }
}

// A symbolic link planted in place of the marker file is never written through.
TEST_F(SlotSumsTest, TheMarkerIsNeverWrittenThroughALink) {
  MakePhrases(1);
  const std::string victim = dir_.At("victim");
  dir_.Write("victim", {'k', 'e', 'e', 'p'});
  dir_.Remove("DAT/PHRASE.UPD");
  std::filesystem::create_symlink(victim, dir_.At("DAT/PHRASE.UPD"));
  ASSERT_EQ(PHRASE().OPEN(), 0);
  try {
    Add({Number(2), "two", "01", "ru"});
    FAIL() << "the link was followed";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.failure(), HostFailure::kSymbolicLink);
    EXPECT_THAT(e.file(), ::testing::EndsWith("DAT/PHRASE.UPD"));
  }
  EXPECT_EQ(dir_.Read("victim"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
  // Nor is a link in place of the checksums.
  PHRASE().CLOSE();
  dir_.Remove("DAT/PHRASE.UPD");
  dir_.Remove("DAT/PHRASE.SUM");
  std::filesystem::create_symlink(victim, dir_.At("DAT/PHRASE.SUM"));
  EXPECT_THROW(PHRASE().OPEN(), FatalError);
  EXPECT_EQ(dir_.Read("victim"), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
}

}  // namespace
}  // namespace veska::storage
