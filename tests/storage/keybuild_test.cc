/*
 * Builds key files from lists of in-memory records and checks the resulting bytes, tree shape,
 * duplicates report and scratch use. Each test turns its records into a RecordSource, hands that
 * to BuildKey or BuildKeys with a memory budget, and reads the files back, either as raw header
 * and nodes or through KeyFile after Verify. Budgets below the cost of the pairs push the sort
 * into a scratch file, which the file system wrappers watch or record. A DuplicatesReport may
 * serve several builds, and it has to be closed or destroyed before its file is read.
 */
#include "storage/keybuild.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include "storage/errors.h"
#include "storage/keyfile.h"
#include "tests/storage/key_test_util.h"
#include "tests/support/forwarding_file_system.h"

namespace veska::storage {
namespace {

using testing_keys::KeyDir;
using testing_keys::RawNode;

// Phrase records as the data file would hand them out: (record number, phrase number,
// English wording).
struct Phrase {
  std::uint32_t record;
  std::string number;
  std::string english;
};

// The lambda holds its own copy of the phrases, so the source outlives a temporary list passed to
// Build and can be run again for another pass. Records are visited in list order, which several
// tests leave unsorted, so the order in the key comes from the build.
RecordSource SourceOf(const std::vector<Phrase>& phrases) {
  return [phrases](const RecordVisitor& visit) {
    for (const Phrase& p : phrases) {
      PhraseRecord rec;
      AssignText(rec.NUMBER(), p.number);
      AssignText(rec.PHR_RUSS1(), p.english);
      visit(p.record, rec.data);
    }
  };
}

std::vector<std::uint8_t> RecordWithEnglish(const std::string& english) {
  PhraseRecord rec;
  AssignText(rec.PHR_RUSS1(), english);
  return {rec.data.begin(), rec.data.end()};
}

// The report without its heading (which names the key file).
std::string Runs(const std::string& report) {
  // The heading ends with the file name and each run starts with an empty line, so the first
  // double line end marks where the name stops. Just that first heading is cut; a second one would
  // stay in the result together with its file name.
  std::size_t at = report.find("\r\n\r\n");
  return at == std::string::npos ? report : report.substr(at);
}

// Zero padding to five digits makes text order equal numeric order: 7 gives "00007", which sorts
// before "00055".
std::string Number(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%05d", n);
  return text;
}

// An English word "w<n>".
std::string Word(unsigned n) { return std::string("w").append(std::to_string(n)); }

// The host file system, noting whether a scratch file was created.
struct ScratchWatch : testing::ForwardingFileSystem {
  ScratchWatch() : ForwardingFileSystem(HostFileSystem()) {}
  bool scratch_created = false;
  IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    // The flag is set before the call is passed on, so it records the attempt to create the file,
    // even one that fails.
    if (path.ends_with(".KTP") && mode == OpenMode::kCreate) scratch_created = true;
    return ForwardingFileSystem::Open(path, mode, file);
  }
};

// Wraps BuildKey so that a test names a key, its phrases and an output file. The returned bool
// tells whether duplicates were reported, not whether the build worked; failures arrive as
// FatalError.
class KeyBuildTest : public KeyDir {
 protected:
  const KeyDecl& kl = PhraseDecl().keys[0];
  // PHR:ALPH, the English wording, allows duplicates, so its builds return false and add nothing
  // to the report; PHR:KL above reports them.
  const KeyDecl& alph = PhraseDecl().keys[1];

  // Takes the report from the caller, so several builds can write to one file.
  bool Build(const KeyDecl& key, const std::vector<Phrase>& phrases, const std::string& name,
             DuplicatesReport& report, std::size_t budget = kDefaultBuildMemory) {
    return BuildKey(HostFileSystem(), Path(name), key, SourceOf(phrases), Path("PHRASE.KTP"),
                    report, nullptr, budget);
  }
  // The report lives just for this call, and its destruction on return completes PHRASE.BLD, so
  // Report() can be called straight afterwards.
  bool Build(const KeyDecl& key, const std::vector<Phrase>& phrases, const std::string& name,
             std::size_t budget = kDefaultBuildMemory) {
    DuplicatesReport report(HostFileSystem(), Path("PHRASE.BLD"), nullptr);
    return Build(key, phrases, name, report, budget);
  }
  std::string Report() {
    std::vector<std::uint8_t> b = ReadAll(Path("PHRASE.BLD"));
    return {b.begin(), b.end()};
  }
  std::string Full(const std::string& name) { return HostFileSystem().FullName(Path(name)); }

  // Opens a built key, checks it and returns its entries.
  std::vector<KeyEntry> Entries(const KeyDecl& key, const std::string& name) {
    std::unique_ptr<KeyFile> kf;
    EXPECT_EQ(KeyFile::Open(HostFileSystem(), Path(name), key, false, nullptr, &kf), 0);
    // ASSERT cannot be used in a function that returns a value, so a failed open has to be caught
    // here before kf is used.
    if (!kf) return {};
    std::vector<std::string> problems = kf->Verify();
    // The message is evaluated just when the check fails, so problems[0] is not touched for an
    // empty list.
    EXPECT_TRUE(problems.empty()) << problems[0];
    return kf->AllEntries();
  }
};

TEST_F(KeyBuildTest, HundredPhraseNumbersGiveARootOverTwoLeaves) {
  std::vector<Phrase> phrases;
  // Record r gets number 101 - r, so the visits run against key order: record 1 holds 00100 and
  // record 100 holds 00001.
  for (int r = 1; r <= 100; ++r)
    phrases.push_back({static_cast<std::uint32_t>(r), Number(101 - r), "x"});
  EXPECT_FALSE(Build(kl, phrases, "PHRASE.K01"));
  // One 512-byte header block and three nodes; node n starts at n * 512.
  EXPECT_EQ(std::filesystem::file_size(Path("PHRASE.K01")), 4u * 512);
  KeyHeader h = ReadHeader(Path("PHRASE.K01"));
  EXPECT_EQ(h.root_node, 1u);
  EXPECT_EQ(h.entry_count, 100u);
  EXPECT_EQ(h.node_count, 3u);
  EXPECT_EQ(h.last_leaf, 3u);
  EXPECT_EQ(h.tree_depth, 2);
  EXPECT_EQ(h.first_entry_record, 100u);  // phrase 00001
  EXPECT_EQ(h.last_entry_record, 1u);
  EXPECT_EQ(h.key_flags, 0x20);
  // A node has 13 bytes before its entries, and an entry is a 5-byte value plus a 4-byte record
  // number, so (512 - 13) / 9 gives 55 whole entries.
  EXPECT_EQ(h.node_capacity, 55);
  EXPECT_EQ(h.entry_length, 9);
  RawNode root = ReadNode(Path("PHRASE.K01"), 1, 9);
  RawNode left = ReadNode(Path("PHRASE.K01"), 2, 9);
  RawNode right = ReadNode(Path("PHRASE.K01"), 3, 9);
  // An inner entry carries the highest value of a child and the child's node number, so 00055
  // leads to node 2 and 00100 to node 3.
  EXPECT_EQ(root.entries, (std::vector<KeyEntry>{{Number(55), 2}, {Number(100), 3}}));
  EXPECT_EQ((std::vector<std::uint32_t>{root.prev, root.next, root.parent}),
            (std::vector<std::uint32_t>{0, 0, 0}));
  EXPECT_EQ(left.entries.size(), 55u);
  EXPECT_EQ(right.entries.size(), 45u);
  EXPECT_EQ(left.entries[0], (KeyEntry{Number(1), 100}));
  EXPECT_EQ((std::vector<std::uint32_t>{left.prev, left.next, left.parent}),
            (std::vector<std::uint32_t>{0, 3, 1}));
  EXPECT_EQ((std::vector<std::uint32_t>{right.prev, right.next, right.parent}),
            (std::vector<std::uint32_t>{2, 0, 1}));
  EXPECT_TRUE(root.tail_zero && left.tail_zero && right.tail_zero);
  EXPECT_EQ(Entries(kl, "PHRASE.K01").size(), 100u);
}

TEST_F(KeyBuildTest, NoEntriesGiveTheEmptyFileAndBlanksAreLeftOut) {
  KeyFile::CreateEmpty(HostFileSystem(), Path("EMPTY.K02"), alph, nullptr);
  // Every English wording blank: no entry at all.
  EXPECT_FALSE(Build(alph, {{1, "00001", ""}, {2, "00002", "   "}}, "PHRASE.K02"));
  // A build that finds no entry must produce the same bytes as CreateEmpty: a header block and one
  // empty root leaf.
  EXPECT_EQ(ReadAll(Path("PHRASE.K02")), ReadAll(Path("EMPTY.K02")));
  EXPECT_EQ(ReadAll(Path("PHRASE.K02")).size(), 1024u);

  // Record 2 has a blank number and is skipped, while its neighbours keep their own record
  // numbers.
  EXPECT_FALSE(Build(kl, {{1, "00001", ""}, {2, "", ""}, {3, "00003", ""}}, "PHRASE.K01"));
  EXPECT_EQ(Entries(kl, "PHRASE.K01"), (std::vector<KeyEntry>{{"00001", 1}, {"00003", 3}}));
  EXPECT_FALSE(std::filesystem::exists(Path("PHRASE.BLD")));
}

TEST_F(KeyBuildTest, DuplicatesReportIsWrittenByteForByte) {
  struct Case {
    const char* what;
    std::vector<Phrase> phrases;
    std::string runs;  // the report after its heading
  };
  // In the second case the records arrive as 3, 1, 2 and are listed as 1, 2, 3, because equal
  // values are ordered by record number. In the third, 0000a and 0000A count as one value, and the
  // 00009 run comes first because a digit sorts before a letter.
  const std::vector<Case> cases = {
      {"one pair",
       {{12, "00007", ""}, {20, "00008", ""}, {40, "00007", ""}},
       "\r\nRECORD NUMBER: 12\r\nRECORD NUMBER: 40\r\n"},
      {"three equal values are one run",
       {{3, "00005", ""}, {1, "00005", ""}, {2, "00005", ""}},
       "\r\nRECORD NUMBER: 1\r\nRECORD NUMBER: 2\r\nRECORD NUMBER: 3\r\n"},
      {"two runs, case folded",
       {{1, "0000a", ""}, {2, "0000A", ""}, {3, "00009", ""}, {4, "00009", ""}},
       "\r\nRECORD NUMBER: 3\r\nRECORD NUMBER: 4\r\n\r\nRECORD NUMBER: 1\r\nRECORD NUMBER: 2\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old content is longer than any expected report, so a rewrite that failed to shorten the
    // file would leave x bytes behind and break the comparison.
    WriteAll(Path("PHRASE.BLD"), std::vector<std::uint8_t>(3000, 'x'));  // an older report
    EXPECT_TRUE(Build(kl, c.phrases, "PHRASE.K01"));
    EXPECT_EQ(Report(), "The Following record numbers are duplicates for:\r\n" +
                            Full("PHRASE.K01") + "\r\n" + c.runs);
    // The duplicates stay in the key.
    EXPECT_EQ(Entries(kl, "PHRASE.K01").size(), c.phrases.size());
  }
}

TEST_F(KeyBuildTest, ReportHeadsEachKeyAndSkipsKeysWithDuplicatesAllowed) {
  DuplicatesReport report(HostFileSystem(), Path("PHRASE.BLD"), nullptr);
  std::vector<Phrase> phrases = {{1, "00001", "same"}, {2, "00001", "same"}};
  EXPECT_TRUE(Build(kl, phrases, "PHRASE.K01", report));
  EXPECT_FALSE(Build(alph, phrases, "PHRASE.K02", report));  // duplicates allowed
  EXPECT_TRUE(Build(kl, phrases, "OTHER.K01", report));
  // The report is still in scope here, so it is closed by hand before its file is read.
  report.Close();
  // Both PHR:KL builds give this same run; in the file, an empty line separates it from the second
  // heading.
  const std::string run = "\r\nRECORD NUMBER: 1\r\nRECORD NUMBER: 2\r\n";
  EXPECT_EQ(Report(), "The Following record numbers are duplicates for:\r\n" + Full("PHRASE.K01") +
                          "\r\n" + run +
                          "\r\nThe Following record numbers are duplicates for:\r\n" +
                          Full("OTHER.K01") + "\r\n" + run);

  // A rebuild without duplicates leaves an older report alone.
  DuplicatesReport clean(HostFileSystem(), Path("PHRASE.BLD"), nullptr);
  // A report object on an existing path leaves the file untouched until a duplicate turns up, so
  // the text of the earlier builds must still be there.
  EXPECT_FALSE(Build(kl, {{1, "00001", ""}}, "PHRASE.K01", clean));
  EXPECT_FALSE(clean.any());
  EXPECT_NE(Report().find("OTHER.K01"), std::string::npos);
}

TEST_F(KeyBuildTest, SpilledSortGivesTheSameFilesAsTheInMemorySort) {
  std::mt19937 rng(5);
  std::vector<Phrase> phrases;
  // Ordered by value and then by record number, which is the order the key must have.
  std::set<std::pair<std::string, std::uint32_t>> model;
  for (std::uint32_t r = 1; r <= 5000; ++r) {
    if (rng() % 10 == 0) continue;  // a deleted slot
    std::string english = Word(rng() % 900);
    // About 4 500 draws from 6 000 numbers are certain enough to repeat, so PHR:KL has duplicates
    // to report under this fixed seed.
    phrases.push_back({r, Number(static_cast<int>(rng() % 6000)), english});
    // The value goes through KeyValue rather than being the raw word, so the model compares what
    // the key stores.
    std::string value = KeyValue(alph, RecordWithEnglish(english));
    model.insert({value, r});
  }
  for (const KeyDecl* key : {&kl, &alph}) {
    SCOPED_TRACE(key->name);
    // A build without duplicates does not touch an existing report, so the one from the previous
    // build must go first or Report() would read stale text.
    std::filesystem::remove(Path("PHRASE.BLD"));
    bool dup_memory = Build(*key, phrases, "MEM.K01");
    std::string report_memory = Report();
    std::filesystem::remove(Path("PHRASE.BLD"));
    ScratchWatch watch;
    DuplicatesReport report(watch, Path("PHRASE.BLD"), nullptr);
    // At 13 bytes a pair for PHR:KL and 43 for PHR:ALPH, about 4 500 pairs need some 58 500 or 193
    // 500 bytes, far above the budget of 2000, so the sort has to spill.
    bool dup_spilled = BuildKey(watch, Path("SPILL.K01"), *key, SourceOf(phrases),
                                Path("PHRASE.KTP"), report, nullptr, 2000);
    report.Close();
    // Without this check the comparison below could pass with two in-memory sorts.
    EXPECT_TRUE(watch.scratch_created);
    std::string report_spilled = Report();
    EXPECT_EQ(dup_memory, dup_spilled);
    EXPECT_EQ(ReadAll(Path("MEM.K01")), ReadAll(Path("SPILL.K01")));
    // The headings name different key files, so just the runs can be equal.
    EXPECT_EQ(Runs(report_memory), Runs(report_spilled));
    EXPECT_EQ(dup_memory, key == &kl);
    EXPECT_FALSE(std::filesystem::exists(Path("PHRASE.KTP")));
    EXPECT_EQ(Entries(*key, "SPILL.K01").size(), phrases.size());
  }
  // About 4 500 PHR:ALPH entries: 375 leaves, 32 and 3 inner nodes, the root.
  EXPECT_EQ(ReadHeader(Path("SPILL.K01")).tree_depth, 4);
  std::vector<KeyEntry> want;
  for (const auto& [v, r] : model) want.push_back({v, r});
  // PHR:ALPH is the second key in the loop, so SPILL.K01 still holds its build here.
  EXPECT_EQ(Entries(alph, "SPILL.K01"), want);
}

// The host file system, keeping every write to a scratch file in order.
struct ScratchRecorder : ScratchWatch {
  // Refers to the log of its recorder instead of owning one, so the recorder must outlive every
  // file it has opened.
  struct Recording : File {
    Recording(std::unique_ptr<File> inner, std::vector<std::vector<std::uint8_t>>& log)
        : inner(std::move(inner)), log(log) {}
    IoStatus ReadAt(std::uint64_t offset, void* buffer, std::size_t n, std::size_t* got) override {
      return inner->ReadAt(offset, buffer, n, got);
    }
    IoStatus WriteAt(std::uint64_t offset, const void* buffer, std::size_t n) override {
      const auto* bytes = static_cast<const std::uint8_t*>(buffer);
      // Each log entry is the offset in eight bytes, lowest first, followed by the data. Equal
      // logs therefore mean the same writes at the same places in the same order.
      std::vector<std::uint8_t> entry(8, 0);
      for (int i = 0; i < 8; ++i) entry[i] = static_cast<std::uint8_t>(offset >> (8 * i));
      entry.insert(entry.end(), bytes, bytes + n);
      log.push_back(std::move(entry));
      return inner->WriteAt(offset, buffer, n);
    }
    IoStatus Truncate(std::uint64_t size) override { return inner->Truncate(size); }
    IoStatus Size(std::uint64_t* size) override { return inner->Size(size); }
    IoStatus Sync() override { return inner->Sync(); }
    std::unique_ptr<File> inner;
    std::vector<std::vector<std::uint8_t>>& log;
  };
  std::vector<std::vector<std::uint8_t>> writes;
  IoStatus Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file) override {
    IoStatus status = ScratchWatch::Open(path, mode, file);
    // A failed open yields no file to wrap, and files other than the scratch file pass through
    // unrecorded.
    if (status.ok() && path.ends_with(".KTP")) {
      *file = std::make_unique<Recording>(std::move(*file), writes);
    }
    return status;
  }
};

TEST_F(KeyBuildTest, KeysBuiltInSharedPassesGiveTheFilesOfOneBuildPerKey) {
  const KeyDecl& affect = PhraseDecl().keys[2];
  std::mt19937 rng(8);
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> records;
  for (std::uint32_t r = 1; r <= 2000; ++r) {
    PhraseRecord rec;
    AssignText(rec.NUMBER(), Number(static_cast<int>(rng() % 2500)));  // some duplicates
    // One record in about twenty gets a blank wording and so no PHR:ALPH entry, which keeps the
    // number of entries below the number of records for that key.
    AssignText(rec.PHR_RUSS1(), rng() % 20 ? Word(rng() % 700) : "");
    // The last two digits of the padded number are kept: 7 becomes "00007" and then "07".
    AssignText(rec.R_PROKL(), Number(static_cast<int>(rng() % 80)).substr(3));
    records.push_back({r, {rec.data.begin(), rec.data.end()}});
  }
  int passes = 0;
  const RecordSource source = [&](const RecordVisitor& visit) {
    // Each run of the source counts as one pass over the data.
    ++passes;
    for (const auto& [r, data] : records) visit(r, data);
  };
  struct Case {
    const char* what;
    // With 50000 bytes, 26 000 + 20 000 = 46 000 fits for the two short keys, while 86 000 does
    // not fit even alone. With 40000 the two short keys no longer fit together, though each does
    // by itself.
    std::size_t budget;
    int passes;
  };
  // 2 000 pairs cost 26 000 bytes for PHR:KL, 20 000 for PHR:AFFECT, 86 000 for PHR:ALPH.
  const std::vector<Case> cases = {
      {"all three in one pass", kDefaultBuildMemory, 1},
      {"number and affect share a pass, the English key spills alone", 50000, 2},
      {"each alone, the English key spilling", 40000, 3},
  };
  const std::vector<const KeyDecl*> keys = {&kl, &affect, &alph};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto build = [&](bool shared, const std::string& prefix) {
      std::filesystem::remove(Path("PHRASE.BLD"));
      ScratchRecorder fs;
      DuplicatesReport report(fs, Path("PHRASE.BLD"), nullptr);
      std::vector<KeyTarget> targets;
      for (const KeyDecl* key : keys) {
        targets.push_back({key, Path(prefix + ".K0" + std::to_string(key->key_number))});
      }
      // Reset for each build, so after the two calls below the counter holds the passes of the
      // shared build, which has to run second.
      passes = 0;
      bool duplicates = false;
      if (shared) {
        // The record count is an upper bound for the pairs of each key, from which the build
        // shares out its budget.
        duplicates = BuildKeys(fs, targets, source, records.size(), Path("PHRASE.KTP"), report,
                               nullptr, c.budget);
      } else {
        for (const KeyTarget& t : targets) {
          // The |= operator evaluates its right side even when duplicates is already true, so
          // every key is built; a short-circuiting || would skip the later ones.
          duplicates |= BuildKey(fs, t.host_path, *t.key, source, Path("PHRASE.KTP"), report,
                                 nullptr, c.budget);
        }
      }
      report.Close();
      EXPECT_TRUE(duplicates);
      EXPECT_FALSE(std::filesystem::exists(Path("PHRASE.KTP")));
      return std::make_pair(fs.writes, Runs(Report()));
    };
    auto [one_by_one_scratch, one_by_one_report] = build(false, "ONE");
    auto [shared_scratch, shared_report] = build(true, "SHARED");
    EXPECT_EQ(passes, c.passes);
    EXPECT_EQ(shared_scratch, one_by_one_scratch);
    // The default budget holds all the pairs in memory; at both smaller budgets PHR:ALPH must
    // write to scratch.
    EXPECT_EQ(shared_scratch.empty(), c.budget == kDefaultBuildMemory);
    EXPECT_EQ(shared_report, one_by_one_report);
    for (const KeyDecl* key : keys) {
      const std::string suffix = ".K0" + std::to_string(key->key_number);
      EXPECT_EQ(ReadAll(Path("SHARED" + suffix)), ReadAll(Path("ONE" + suffix))) << key->name;
    }
  }

  // A shared pass holds memory for no more records than it was promised.
  DuplicatesReport report(HostFileSystem(), Path("PHRASE.BLD"), nullptr);
  const std::vector<KeyTarget> two = {{&kl, Path("A.K01")}, {&affect, Path("A.K03")}};
  try {
    // The source delivers 2 000 records against a promise of 1 999, and the build must stop
    // instead of taking the extra one.
    BuildKeys(HostFileSystem(), two, source, records.size() - 1, Path("PHRASE.KTP"), report,
              nullptr);
    FAIL() << "more records than the bound were taken";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code(), err::kInvalidDataFile);
  }
}

TEST_F(KeyBuildTest, RebuiltKeyTakesFurtherUpdates) {
  std::vector<Phrase> phrases;
  // Record r gets word r % 50, so each of the 50 words occurs 14 times.
  for (std::uint32_t r = 1; r <= 700; ++r) phrases.push_back({r, Number(r), Word(r % 50)});
  Build(alph, phrases, "PHRASE.K02");
  std::unique_ptr<KeyFile> kf;
  ASSERT_EQ(KeyFile::Open(HostFileSystem(), Path("PHRASE.K02"), alph, false, nullptr, &kf), 0);
  std::mt19937 rng(3);
  for (int step = 0; step < 400; ++step) {
    std::uint32_t r = 1 + rng() % 700;
    std::string value = KeyValue(alph, RecordWithEnglish(Word(r % 50)));
    if (step % 2 == 0) {
      kf->Remove(value, r);
      kf->Add(value, r);
    } else {
      // These record numbers start above the 700 in use and differ at each step, so no pair is
      // added twice. The 200 odd steps each add one entry and the even ones restore what they
      // remove: 700 + 200 = 900.
      kf->Add(value, 1000 + step);
    }
  }
  std::vector<std::string> problems = kf->Verify();
  EXPECT_TRUE(problems.empty()) << problems[0];
  EXPECT_EQ(kf->header().entry_count, 900u);
}

TEST_F(KeyBuildTest, UncreatableFilesStopWithTheHostError) {
  struct Case {
    const char* what;
    std::string key_path;
    std::string scratch_path;
  };
  const std::vector<Case> cases = {
      {"key file", Path("NO/DIR.K01"), Path("PHRASE.KTP")},
      {"scratch file", Path("PHRASE.K01"), Path("NO/DIR.KTP")},
  };
  std::vector<Phrase> phrases;
  // 200 pairs at 13 bytes need 2 600 bytes, more than the budget of 500 below, so the scratch file
  // is needed and its bad path is reached.
  for (std::uint32_t r = 1; r <= 200; ++r) phrases.push_back({r, Number(r), ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DuplicatesReport report(HostFileSystem(), Path("PHRASE.BLD"), nullptr);
    try {
      BuildKey(HostFileSystem(), c.key_path, kl, SourceOf(phrases), c.scratch_path, report, nullptr,
               500);
      FAIL() << "no failure";
    } catch (const FatalError& e) {
      EXPECT_EQ(e.code(), err::kPathNotFound);
      // The subject is the key file in both cases, even when it is the scratch file that cannot be
      // created.
      EXPECT_EQ(e.subject(), HostFileSystem().FullName(c.key_path));
    }
  }
}

}  // namespace
}  // namespace veska::storage
