/*
 * Exercises KeyFile, a tree of 512-byte nodes with linked leaves, through creation, opening,
 * additions, removals and navigation. Most tests start from Fresh, change the key, and then either
 * query the open object or close it and read header and nodes from the disk as raw bytes, so the
 * close has to come first. Exact node layouts are checked for small keys, and long random runs are
 * compared with a sorted std::set. The last tests damage files or fill them with random bytes and
 * expect problems from Verify or a FatalError instead of a crash or an endless loop.
 */
#include "storage/keyfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "storage/errors.h"
#include "tests/storage/key_test_util.h"

namespace veska::storage {
namespace {

using testing_keys::KeyDir;
using testing_keys::RawNode;

const KeyDecl& Kl() { return PhraseDecl().keys[0]; }
// The key most layout tests use: a 35-byte value makes 39-byte entries and just 12 to a node, so
// splits and deeper trees need few entries.
const KeyDecl& Alph() { return PhraseDecl().keys[1]; }
const KeyDecl& Affect() { return PhraseDecl().keys[2]; }

// Values for PHR:ALPH whose order follows n: "W0010" padded to 35 bytes.
std::string AlphValue(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "W%04d", n);
  std::string v(text);
  // The tests pass values straight to KeyFile without KeyValue, so they must already have the full
  // field length.
  v.resize(35, ' ');
  return v;
}
// The five zero-padded digits fill the PHR:KL field exactly and sort like the number.
std::string KlValue(int n) {
  char text[8];
  std::snprintf(text, sizeof text, "%05d", n);
  return text;
}

class KeyFileTest : public KeyDir {
 protected:
  // Creates the file anew even if an earlier case left one of the same name, so each loop
  // iteration starts with an empty key.
  std::unique_ptr<KeyFile> Fresh(const KeyDecl& key, const std::string& name = "T.K01") {
    std::string path = Path(name);
    KeyFile::CreateEmpty(HostFileSystem(), path, key, nullptr);
    std::unique_ptr<KeyFile> kf;
    EXPECT_EQ(KeyFile::Open(HostFileSystem(), path, key, false, nullptr, &kf), 0);
    return kf;
  }
  // Reduces a node to its record numbers, which the tests choose so that they identify the
  // entries.
  static std::vector<std::uint32_t> Records(const RawNode& node) {
    std::vector<std::uint32_t> out;
    for (const KeyEntry& e : node.entries) out.push_back(e.record);
    return out;
  }
};

TEST_F(KeyFileTest, EmptyFileIsExactly1024BytesWithTheDeclaredHeader) {
  auto kf = Fresh(Alph());
  // The bytes are compared on disk, so the key is closed before the file is read.
  kf->Close();
  std::vector<std::uint8_t> bytes = ReadAll(Path("T.K01"));
  ASSERT_EQ(bytes.size(), 1024u);
  const std::uint8_t expected[35] = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,    0,  1, 0,  0, 0, 0, 0,
                                     0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x30, 12, 1, 39, 0, 1, 0};
  EXPECT_EQ(std::memcmp(bytes.data(), expected, 35), 0);
  // ASSERT stops at the first wrong byte instead of printing one failure for each of the remaining
  // ones.
  for (std::size_t i = 35; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], 0) << i;
  // A node keeps 13 bytes for its head and an entry adds a 4-byte number to the value: (512 - 13)
  // / 9 = 55 and (512 - 13) / 6 = 83, both rounded down.
  EXPECT_EQ(NodeCapacity(5), 55);
  EXPECT_EQ(NodeCapacity(2), 83);
}

TEST_F(KeyFileTest, OpenReportsMissingShortMismatchedAndForeignFiles) {
  std::unique_ptr<KeyFile> kf;
  // A missing file is an ordinary result code that the caller can act on, not an exception.
  EXPECT_EQ(KeyFile::Open(HostFileSystem(), Path("NONE.K01"), Kl(), false, nullptr, &kf),
            err::kKeyFileMustBeRebuilt);

  // One byte less than the 35 the header needs.
  WriteAll(Path("SHORT.K01"), std::vector<std::uint8_t>(34, 0));
  EXPECT_EQ(KeyFile::Open(HostFileSystem(), Path("SHORT.K01"), Kl(), false, nullptr, &kf),
            err::kInvalidKeyFile);

  KeyFile::CreateEmpty(HostFileSystem(), Path("ALPH.K02"), Alph(), nullptr);
  // The file has entries of 39 bytes and PHR:KL expects 9, which is reported as a returned code.
  EXPECT_EQ(KeyFile::Open(HostFileSystem(), Path("ALPH.K02"), Kl(), false, nullptr, &kf),
            err::kDataFileMismatch);

  // Same entry length, other flags: the declaration does not match the file.
  KeyFile::CreateEmpty(HostFileSystem(), Path("AFF.K03"), Affect(), nullptr);
  // Unlike the cases above, differing flags are reported by a FatalError that carries the full
  // file name.
  try {
    KeyFile::Open(HostFileSystem(), Path("AFF.K03"), AffektDecl().keys[0], false, nullptr, &kf);
    FAIL() << "flags differ but the open succeeded";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code(), err::kInvalidKeyDeclaration);
    EXPECT_EQ(e.subject(), HostFileSystem().FullName(Path("AFF.K03")));
  }

  EXPECT_EQ(KeyFile::Open(HostFileSystem(), Path("ALPH.K02"), Alph(), true, nullptr, &kf), 0);
  // An empty key has no first entry.
  EXPECT_FALSE(kf->First());
}

// Twelve PHR:ALPH entries fill the only leaf; the 13th decides between split and append.
struct ThirteenthCase {
  int value;                         // the twelve present are 10, 20, ... 120
  std::vector<std::uint32_t> left;   // new node 2, placed left of node 1
  std::vector<std::uint32_t> right;  // node 1
};

// The full leaf is cut in the middle, at 6 of 12, and the lower half moves to the new node. An
// insert index up to 6 goes left and a higher one right: 65 has index 6 and ends the left leaf
// with seven entries, while 75 has index 7 and lands behind record 7 on the right.
TEST_F(KeyFileTest, ThirteenthAlphEntrySplitsWithTheNewLeafOnTheLeft) {
  const std::vector<ThirteenthCase> cases = {
      {5, {99, 1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}},
      {35, {1, 2, 3, 99, 4, 5, 6}, {7, 8, 9, 10, 11, 12}},
      {65, {1, 2, 3, 4, 5, 6, 99}, {7, 8, 9, 10, 11, 12}},  // index 6 = half: end of left
      {75, {1, 2, 3, 4, 5, 6}, {7, 99, 8, 9, 10, 11, 12}},
      {115, {1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 99, 12}},
  };
  for (const ThirteenthCase& c : cases) {
    SCOPED_TRACE(c.value);
    auto kf = Fresh(Alph());
    for (int r = 1; r <= 12; ++r) kf->Add(AlphValue(r * 10), r);
    // Record 99 marks the new entry in the expected lists.
    kf->Add(AlphValue(c.value), 99);
    kf->Close();
    KeyHeader h = ReadHeader(Path("T.K01"));
    // Node 1 is the original leaf, the split takes number 2 and the new root above both takes 3.
    EXPECT_EQ(h.root_node, 3u);
    EXPECT_EQ(h.tree_depth, 2);
    EXPECT_EQ(h.node_count, 3u);
    // The old leaf keeps the upper half, so it stays the last one although its number is lower.
    EXPECT_EQ(h.last_leaf, 1u);
    EXPECT_EQ(h.entry_count, 13u);
    // Just the value 5 sorts before the first entry present; none of the values passes 120, so the
    // last record stays 12.
    EXPECT_EQ(h.first_entry_record, c.value < 10 ? 99u : 1u);
    EXPECT_EQ(h.last_entry_record, 12u);
    RawNode left = ReadNode(Path("T.K01"), 2, 39);
    RawNode right = ReadNode(Path("T.K01"), 1, 39);
    RawNode root = ReadNode(Path("T.K01"), 3, 39);
    EXPECT_EQ(Records(left), c.left);
    EXPECT_EQ(Records(right), c.right);
    EXPECT_EQ((std::vector<std::uint32_t>{left.prev, left.next, left.parent}),
              (std::vector<std::uint32_t>{0, 1, 3}));
    EXPECT_EQ((std::vector<std::uint32_t>{right.prev, right.next, right.parent}),
              (std::vector<std::uint32_t>{2, 0, 3}));
    ASSERT_EQ(root.entries.size(), 2u);
    // The root entry must follow the left leaf's actual last value, which is the new entry itself
    // in the 65 case.
    EXPECT_EQ(root.entries[0], (KeyEntry{left.entries.back().value, 2}));
    EXPECT_EQ(root.entries[1], (KeyEntry{AlphValue(120), 1}));
    EXPECT_TRUE(root.tail_zero && left.tail_zero && right.tail_zero);
  }
}

// An entry beyond the end of the last leaf is not a split: the full leaf stays as it is and the
// new entry starts a leaf of its own on the right. This keeps leaves full when keys arrive in
// rising order, whereas 115 in the test above, just below the end, halves the leaf.
TEST_F(KeyFileTest, ThirteenthEntryAboveAllOpensASecondLeaf) {
  auto kf = Fresh(Alph());
  for (int r = 1; r <= 13; ++r) kf->Add(AlphValue(r * 10), r);
  kf->Close();
  KeyHeader h = ReadHeader(Path("T.K01"));
  EXPECT_EQ(h.root_node, 3u);
  EXPECT_EQ(h.last_leaf, 2u);
  EXPECT_EQ(h.tree_depth, 2);
  RawNode first = ReadNode(Path("T.K01"), 1, 39);
  RawNode second = ReadNode(Path("T.K01"), 2, 39);
  RawNode root = ReadNode(Path("T.K01"), 3, 39);
  EXPECT_EQ(first.entries.size(), 12u);
  EXPECT_EQ(Records(second), std::vector<std::uint32_t>{13});
  EXPECT_EQ((std::vector<std::uint32_t>{second.prev, second.next, second.parent}),
            (std::vector<std::uint32_t>{1, 0, 3}));
  EXPECT_EQ(root.entries, (std::vector<KeyEntry>{{AlphValue(120), 1}, {AlphValue(130), 2}}));
}

TEST_F(KeyFileTest, IncreasingKeysFillEveryLeafToCapacity) {
  // 12 * 12 + 1 appended PHR:ALPH entries: 13 full leaves... and a third level.
  auto kf = Fresh(Alph());
  // 293 entries make 24 full leaves and one of 5. The 25 leaves need three inner nodes of up to 12
  // children, and those need a root, hence three levels.
  const int n = 12 * 12 * 2 + 5;
  for (int r = 1; r <= n; ++r) kf->Add(AlphValue(r), r);
  EXPECT_TRUE(kf->Verify().empty());
  EXPECT_EQ(kf->header().tree_depth, 3);
  kf->Close();
  KeyHeader h = ReadHeader(Path("T.K01"));
  // Walk the leaf chain from the last leaf backwards: all but the last are full.
  std::uint32_t leaf = h.last_leaf;
  std::vector<std::size_t> counts;
  // A previous link of 0 marks the first leaf and ends the walk.
  while (leaf != 0) {
    RawNode node = ReadNode(Path("T.K01"), leaf, 39);
    // Inserting at the front turns the backward walk into left-to-right order.
    counts.insert(counts.begin(), node.entries.size());
    leaf = node.prev;
  }
  ASSERT_EQ(counts.size(), 25u);
  for (std::size_t i = 0; i + 1 < counts.size(); ++i) EXPECT_EQ(counts[i], 12u) << i;
  EXPECT_EQ(counts.back(), 5u);
}

TEST_F(KeyFileTest, FullLeafMovesItsFirstEntryToANonFullLeftNeighbour) {
  struct Case {
    int value;
    std::vector<std::uint32_t> left_tail;  // last two records of node 1
    std::vector<std::uint32_t> right;      // node 2
  };
  // Leaves: node 1 holds 10..120 without 60 (11 entries), node 2 holds 130..240 (full).
  const std::vector<Case> cases = {
      {125, {12, 99}, {13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}},
      {155, {12, 13}, {14, 15, 99, 16, 17, 18, 19, 20, 21, 22, 23, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto kf = Fresh(Alph());
    for (int r = 1; r <= 24; ++r) kf->Add(AlphValue(r * 10), r);
    // Removing one entry opens a place in node 1, while node 2 stays full.
    kf->Remove(AlphValue(60), 6);
    // 125 sorts before everything in node 2, so it is itself the entry that goes to node 1. 155
    // belongs inside node 2, so record 13 moves over to make room, and 99 then sits behind record
    // 15.
    kf->Add(AlphValue(c.value), 99);
    EXPECT_TRUE(kf->Verify().empty());
    kf->Close();
    RawNode left = ReadNode(Path("T.K01"), 1, 39);
    RawNode right = ReadNode(Path("T.K01"), 2, 39);
    RawNode root = ReadNode(Path("T.K01"), 3, 39);
    ASSERT_EQ(left.entries.size(), 12u);
    std::vector<std::uint32_t> tail = Records(left);
    EXPECT_EQ(std::vector<std::uint32_t>(tail.end() - 2, tail.end()), c.left_tail);
    EXPECT_EQ(Records(right), c.right);
    // The left leaf now ends with a higher value, so the root entry leading to it must have been
    // raised too, or searches would go to the wrong leaf.
    EXPECT_EQ(root.entries[0].value, left.entries.back().value);
    EXPECT_EQ(ReadHeader(Path("T.K01")).node_count, 3u);  // no split
  }
}

TEST_F(KeyFileTest, RemovingEverythingLeavesAnEmptyRootAndKeepsTheFileSize) {
  auto kf = Fresh(Alph());
  std::vector<int> order(300);
  for (int i = 0; i < 300; ++i) order[i] = i + 1;
  std::mt19937 rng(7);
  // Adding in random order splits leaves in the middle rather than just appending, and the second
  // shuffle makes the removals follow a different order.
  std::shuffle(order.begin(), order.end(), rng);
  for (int r : order) kf->Add(AlphValue(r), r);
  kf->WriteHeader();
  std::uintmax_t size = std::filesystem::file_size(Path("T.K01"));
  std::shuffle(order.begin(), order.end(), rng);
  for (int r : order) kf->Remove(AlphValue(r), r);
  EXPECT_TRUE(kf->Verify().empty());
  kf->Close();
  // Emptied nodes stay in the file, so its size must not change.
  EXPECT_EQ(std::filesystem::file_size(Path("T.K01")), size);
  KeyHeader h = ReadHeader(Path("T.K01"));
  EXPECT_EQ(h.entry_count, 0u);
  EXPECT_EQ(h.first_entry_record, 0u);
  EXPECT_EQ(h.last_entry_record, 0u);
  EXPECT_EQ(h.tree_depth, 1);
  // Which node survives as root depends on the order of removals, so the test compares the two
  // fields instead of expecting a fixed number.
  EXPECT_EQ(h.last_leaf, h.root_node);
  EXPECT_TRUE(ReadNode(Path("T.K01"), h.root_node, 39).entries.empty());

  // The emptied key takes entries again.
  std::unique_ptr<KeyFile> again;
  // Opening the file anew shows that the emptied state on disk is usable, not just the one in
  // memory.
  ASSERT_EQ(KeyFile::Open(HostFileSystem(), Path("T.K01"), Alph(), false, nullptr, &again), 0);
  again->Add(AlphValue(5), 5);
  EXPECT_EQ(again->AllEntries(), (std::vector<KeyEntry>{{AlphValue(5), 5}}));
  EXPECT_TRUE(again->Verify().empty());
}

TEST_F(KeyFileTest, RemovingTheSecondLeafCollapsesTheRoot) {
  auto kf = Fresh(Alph());
  for (int r = 1; r <= 13; ++r) kf->Add(AlphValue(r * 10), r);
  // Node 2 held this single entry. Without it the root has one child left, so node 1 becomes the
  // root again.
  kf->Remove(AlphValue(130), 13);
  kf->Close();
  KeyHeader h = ReadHeader(Path("T.K01"));
  EXPECT_EQ(h.root_node, 1u);
  EXPECT_EQ(h.tree_depth, 1);
  EXPECT_EQ(h.last_leaf, 1u);
  EXPECT_EQ(h.last_entry_record, 12u);
  EXPECT_EQ(h.node_count, 3u);  // numbers are not given out again
  RawNode root = ReadNode(Path("T.K01"), 1, 39);
  // As root, node 1 must lose its link to the removed sibling as well as its parent.
  EXPECT_EQ((std::vector<std::uint32_t>{root.prev, root.next, root.parent}),
            (std::vector<std::uint32_t>{0, 0, 0}));
  // A node taken out of the tree is cleared on disk.
  EXPECT_TRUE(ReadNode(Path("T.K01"), 2, 39).all_zero);
}

TEST_F(KeyFileTest, NavigationStepsAcrossLeavesAndFromRemovedEntries) {
  auto kf = Fresh(Kl());
  for (int r = 1; r <= 200; ++r) kf->Add(KlValue(r * 2), r);  // values 2, 4, ... 400
  EXPECT_EQ(kf->First(), (KeyEntry{KlValue(2), 1}));
  EXPECT_EQ(kf->Last(), (KeyEntry{KlValue(400), 200}));
  // 111 is not present, so the search gives the next higher value, 112, which belongs to record
  // 56.
  EXPECT_EQ(kf->LowerBound(KlValue(111)), (KeyEntry{KlValue(112), 56}));
  EXPECT_EQ(kf->LowerBound(KlValue(401)), std::nullopt);
  // Crossing the boundary between the first two leaves (55 entries each).
  EXPECT_EQ(kf->After(KlValue(110), 55), (KeyEntry{KlValue(112), 56}));
  EXPECT_EQ(kf->Before(KlValue(112), 56), (KeyEntry{KlValue(110), 55}));
  EXPECT_EQ(kf->After(KlValue(400), 200), std::nullopt);
  EXPECT_EQ(kf->Before(KlValue(2), 1), std::nullopt);
  // Navigation needs a position, not an existing entry: anything above the end steps back to the
  // last one.
  EXPECT_EQ(kf->Before(KlValue(999), 0), (KeyEntry{KlValue(400), 200}));

  kf->Remove(KlValue(112), 56);
  // The position of a removed entry still orders the search, so stepping from it reaches the same
  // neighbours as before.
  EXPECT_EQ(kf->After(KlValue(112), 56), (KeyEntry{KlValue(114), 57}));
  EXPECT_EQ(kf->Before(KlValue(112), 56), (KeyEntry{KlValue(110), 55}));

  // Value 00004 belongs to record 2. It counts as another holder for record 1 but not for record 2
  // itself, and 00005 has no holder at all.
  EXPECT_TRUE(kf->HasValueOtherThan(KlValue(4), 1));
  EXPECT_FALSE(kf->HasValueOtherThan(KlValue(4), 2));
  EXPECT_FALSE(kf->HasValueOtherThan(KlValue(5), 0));

  // Walking the whole key both ways from an end gives every entry once.
  std::vector<KeyEntry> forward, backward;
  for (auto e = kf->First(); e; e = kf->After(e->value, e->record)) forward.push_back(*e);
  for (auto e = kf->Last(); e; e = kf->Before(e->value, e->record)) backward.push_back(*e);
  EXPECT_EQ(forward, kf->AllEntries());
  // The backward list comes out in falling order and is reversed before the comparison.
  std::reverse(backward.begin(), backward.end());
  EXPECT_EQ(backward, forward);
  EXPECT_EQ(forward.size(), 199u);
}

TEST_F(KeyFileTest, BlankValuesAreNotStoredAndMissingEntriesStop) {
  auto kf = Fresh(Kl());
  kf->Add("     ", 3);
  // Removing a blank value is accepted without an entry, to match an addition that stored nothing.
  kf->Remove("     ", 3);
  EXPECT_EQ(kf->header().entry_count, 0u);
  kf->Add(KlValue(1), 1);
  try {
    // The value exists, but under record 1. An entry is identified by value and record together,
    // so this removal finds nothing and the key is taken to be out of step with its data.
    kf->Remove(KlValue(1), 2);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.code(), err::kKeyFileMustBeRebuilt);
    EXPECT_EQ(e.subject(), kf->full_name());
  }
}

// Random additions and removals against a sorted set, with the full check after every
// step and again after reopening the file.
struct ModelCase {
  const KeyDecl* key;
  int distinct_values;  // few values force long runs of duplicates
  std::size_t cache_nodes;
  int steps;
  // Guards the test itself: a run whose tree stayed shallow would pass without covering inner
  // nodes.
  int min_depth;  // the deepest tree the run must reach
};

TEST_F(KeyFileTest, RandomOperationsMatchASortedModel) {
  const std::vector<ModelCase> cases = {
      {&Alph(), 400, 2048, 3000, 3},
      {&Alph(), 7, 0, 2000, 3},
      {&Affect(), 3, 4, 2500, 2},
      {&Kl(), 100000, 2048, 2500, 2},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(std::string(c.key->name) + " values " + std::to_string(c.distinct_values));
    auto kf = Fresh(*c.key);
    kf->SetCacheNodes(c.cache_nodes);
    std::set<std::pair<std::string, std::uint32_t>> model;
    // A fixed seed for each case keeps a failure repeatable.
    std::mt19937 rng(c.distinct_values);
    std::uint32_t next_record = 1;
    int max_depth = 0;
    auto value_of = [&](int v) {
      std::string s = std::to_string(v);
      // Pads with zeros to five digits, or to the field length if that is shorter, and then with
      // spaces: 7 gives "00007" plus 30 spaces for PHR:ALPH, and 2 gives "02" for a two-byte
      // field. The inner min keeps the unsigned subtraction from going below zero.
      std::size_t digits = std::min<std::size_t>(c.key->length, 5);
      s.insert(0, digits - std::min(digits, s.size()), '0');
      s.resize(c.key->length, ' ');
      return s;
    };
    // Additions make up 70 percent at first and 35 percent later. With 3 000 steps the key gains
    // about 600 entries and then loses about 450, so both growth and collapse are covered.
    for (int step = 0; step < c.steps; ++step) {
      // Grow for the first half, shrink afterwards.
      bool add = model.empty() || (rng() % 100) < (step < c.steps / 2 ? 70u : 35u);
      if (add) {
        std::string v = value_of(static_cast<int>(rng() % c.distinct_values));
        // Record numbers are not reused, so each pair is unique even when values repeat.
        std::uint32_t r = next_record++;
        kf->Add(v, r);
        model.insert({v, r});
      } else {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        // Copied out of the set, because the pair is still needed after erase has destroyed the
        // element.
        auto [v, r] = *it;
        // Taken while the entry exists; the same question after the removal must give the same
        // answer.
        std::optional<KeyEntry> after = kf->After(v, r);
        kf->Remove(v, r);
        model.erase(it);
        auto succ = model.upper_bound({v, r});
        std::optional<KeyEntry> want = succ == model.end()
                                           ? std::nullopt
                                           : std::optional<KeyEntry>({succ->first, succ->second});
        ASSERT_EQ(after, want);
        ASSERT_EQ(kf->After(v, r), want) << "after a removed entry";
      }
      // The full check is costly, so it runs on every seventh step, and on each step while the key
      // is small and its levels come and go.
      if (step % 7 == 0 || model.size() < 30) {
        std::vector<std::string> problems = kf->Verify();
        ASSERT_TRUE(problems.empty()) << "step " << step << ": " << problems[0];
      }
      const KeyHeader& h = kf->header();
      max_depth = std::max<int>(max_depth, h.tree_depth);
      ASSERT_EQ(h.entry_count, model.size());
      // An empty key keeps 0 as its first and last record.
      ASSERT_EQ(h.first_entry_record, model.empty() ? 0 : model.begin()->second);
      ASSERT_EQ(h.last_entry_record, model.empty() ? 0 : model.rbegin()->second);
    }
    std::vector<KeyEntry> want;
    for (const auto& [v, r] : model) want.push_back({v, r});
    EXPECT_EQ(kf->AllEntries(), want);
    EXPECT_GE(max_depth, c.min_depth);
    kf->Close();
    std::unique_ptr<KeyFile> reopened;
    // The key was closed first, so this compares what reached the disk with the model.
    ASSERT_EQ(KeyFile::Open(HostFileSystem(), Path("T.K01"), *c.key, false, nullptr, &reopened), 0);
    EXPECT_TRUE(reopened->Verify().empty());
    EXPECT_EQ(reopened->AllEntries(), want);
  }
}

// A walk that steps along its leaf must notice every change of the key: entries added
// right beside it, its own entry removed, runs removed that empty leaves and shrink the
// tree, and other navigations moving the remembered leaf. Checked step by step against
// a sorted model, with the end marks, for trees whose leaves are kept and are not.
TEST_F(KeyFileTest, WalksFollowEveryChangeOfTheKey) {
  struct WalkCase {
    const KeyDecl* key;
    // Few or no kept nodes force leaves to be read again between steps, which exercises the
    // remembered leaf differently from a large cache.
    std::size_t cache_nodes;
  };
  for (const WalkCase& c : {WalkCase{&Alph(), 2048}, WalkCase{&Alph(), 0}, WalkCase{&Kl(), 4}}) {
    SCOPED_TRACE(std::string(c.key->name) + " cache " + std::to_string(c.cache_nodes));
    auto kf = Fresh(*c.key);
    kf->SetCacheNodes(c.cache_nodes);
    using Pair = std::pair<std::string, std::uint32_t>;
    std::set<Pair> model;
    std::mt19937 rng(11);
    std::uint32_t next_record = 1;
    auto value_of = [&](int v) {
      std::string text = c.key == &Alph() ? AlphValue(v) : KlValue(v);
      return text;
    };
    auto add = [&](const std::string& v) {
      kf->Add(v, next_record);
      model.insert({v, next_record++});
    };
    for (int i = 0; i < 400; ++i) add(value_of(static_cast<int>(rng() % 300)));
    // The walk owns a copy of its position, which stays meaningful after its entry is removed from
    // the key.
    KeyEntry walk = *kf->First();
    for (int step = 0; step < 2500; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      // StepForward and StepBack overwrite walk, so the old position is saved for the model.
      const Pair at{walk.value, walk.record};
      const unsigned roll = rng() % 100;
      if (roll < 35) {
        // The model looks for the first pair greater than the position, so it works whether or not
        // the walk's own entry still exists.
        auto succ = model.upper_bound(at);
        ASSERT_EQ(kf->StepForward(walk), succ != model.end());
        if (succ != model.end()) {
          ASSERT_EQ(Pair(walk.value, walk.record), *succ);
          ASSERT_EQ(kf->IsLast(walk), std::next(succ) == model.end());
        } else {
          // A step past the end returns false and must leave the position where it was.
          ASSERT_EQ(Pair(walk.value, walk.record), at);
        }
      } else if (roll < 65) {
        // The first pair not below the position is the entry itself or its successor; in both
        // cases the element before it is the expected result.
        auto it = model.lower_bound(at);
        const bool any = it != model.begin();
        ASSERT_EQ(kf->StepBack(walk), any);
        if (any) {
          ASSERT_EQ(Pair(walk.value, walk.record), *std::prev(it));
          ASSERT_EQ(kf->IsFirst(walk), std::prev(it) == model.begin());
        }
      } else if (roll < 75) {
        // Beside the walk (same value, a later record), or anywhere.
        add(rng() % 2 ? walk.value : value_of(static_cast<int>(rng() % 300)));
      } else if (roll < 85 && !model.empty()) {
        // The walk's own entry, a run after it that empties leaves, or any entry.
        const unsigned what = rng() % 3;
        auto it = what == 0 ? model.find(at) : model.upper_bound(at);
        // Falls back to a random entry when the walk's own entry is already gone or nothing
        // follows it.
        if (what == 2 || it == model.end()) {
          it = model.begin();
          std::advance(it, rng() % model.size());
        }
        // A run has 1 to 30 entries in key order. A PHR:ALPH leaf holds 12, so a long run empties
        // whole leaves right beside the walk.
        for (int n = what == 1 ? 1 + static_cast<int>(rng() % 30) : 1; n > 0 && it != model.end();
             --n) {
          kf->Remove(it->first, it->second);
          // erase returns the next element, which lets the run go on without using a dead
          // iterator.
          it = model.erase(it);
        }
      } else if (roll < 92) {
        kf->LowerBound(value_of(static_cast<int>(rng() % 300)));  // moves the remembered leaf
      } else if (model.size() < 40) {
        // Refills a key that has become small, so later steps still cross leaf boundaries.
        for (int i = 0; i < 60; ++i) add(value_of(static_cast<int>(rng() % 300)));
      }
      if (step % 100 == 0) {
        std::vector<std::string> problems = kf->Verify();
        ASSERT_TRUE(problems.empty()) << problems[0];
      }
    }
  }
}

// A valid three-leaf PHR:ALPH key (nodes 1, 2 leaves ... root 3, leaf 4), then one damage.
struct DamageCase {
  const char* what;
  std::uint32_t node;
  // Counted from the start of the node's 512-byte block, with node 0 standing for the header. In a
  // node the count is at 0, the next link at 1, the previous link at 5, and the number of entry i
  // at 13 + i * 39.
  std::size_t offset;
  std::vector<std::uint8_t> bytes;
  bool must_stop;  // else the damage need only be seen by Verify()
};

TEST_F(KeyFileTest, DamagedNodesStopWithInvalidKeyFile) {
  const std::vector<DamageCase> cases = {
      {"leaf next link back to the first leaf", 2, 1, {1, 0, 0, 0}, true},
      {"leaf next link to itself", 4, 1, {4, 0, 0, 0}, true},
      {"leaf previous link loop", 1, 5, {4, 0, 0, 0}, false},
      {"root child beyond node_count", 3, 13, {0x99, 0, 0, 0}, true},
      {"root child 0", 3, 13 + 39, {0, 0, 0, 0}, true},
      {"count over capacity", 1, 0, {13}, true},
      {"count over capacity in root", 3, 0, {200}, true},
      {"header node_count beyond the file", 0, 8, {0xff, 0xff, 0, 0}, true},
      {"header absurd depth", 0, 33, {0xff, 0x7f}, true},
      {"header root 0", 0, 0, {0, 0, 0, 0}, true},
      {"header last_leaf beyond node_count", 0, 12, {9, 0, 0, 0}, true},
      {"root child is the root", 3, 13, {3, 0, 0, 0}, false},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto kf = Fresh(Alph());
      // Thirty rising entries give leaves 1, 2 and 4 with 12, 12 and 6 entries. The root took
      // number 3 when the second leaf appeared.
      for (int r = 1; r <= 30; ++r) kf->Add(AlphValue(r * 10), r);
    }
    std::vector<std::uint8_t> bytes = ReadAll(Path("T.K01"));
    // The header and four nodes; the inner scope has ended, so the key is closed before its bytes
    // are changed.
    ASSERT_EQ(bytes.size(), 5u * 512);
    std::copy(c.bytes.begin(), c.bytes.end(), bytes.begin() + c.node * 512 + c.offset);
    WriteAll(Path("T.K01"), bytes);
    bool stopped = false;
    bool verified = false;
    try {
      std::unique_ptr<KeyFile> kf;
      // Header damage may already stop here with a FatalError, but the open must not return an
      // error code.
      ASSERT_EQ(KeyFile::Open(HostFileSystem(), Path("T.K01"), Alph(), false, nullptr, &kf), 0);
      EXPECT_FALSE(kf->Verify().empty());
      // Reached just when Verify returned its problems instead of throwing.
      verified = true;
      // From here each operation may run into the damage, and the first exception ends the
      // sequence. Reads come before changes, so a broken link is met in both directions before
      // anything is written.
      kf->AllEntries();
      for (int r = 1; r <= 30; ++r) kf->After(AlphValue(r * 10), r);
      kf->Last();
      for (int r = 1; r <= 30; ++r) kf->Before(AlphValue(r * 10), r);
      // The values are 5, 15, ... 295, which fall between the existing tens and so reach leaves
      // all along the chain.
      for (int r = 31; r <= 60; ++r) kf->Add(AlphValue(r * 10 - 305), r);
      for (int r = 1; r <= 30; ++r) kf->Remove(AlphValue(r * 10), r);
    } catch (const FatalError& e) {
      stopped = true;
      // A removal that cannot find its entry in the damaged tree asks for a rebuild, so that code
      // is accepted as well.
      EXPECT_TRUE(e.code() == err::kInvalidKeyFile || e.code() == err::kKeyFileMustBeRebuilt)
          << e.code();
    }
    if (c.must_stop) {
      EXPECT_TRUE(stopped);
    }
    // Damage that does not stop the operations must at least have been reported by Verify.
    EXPECT_TRUE(stopped || verified);
  }
}

TEST_F(KeyFileTest, RandomBytesNeverCrashOrHang) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> bytes(512 * (1 + rng() % 6));
    // Three bytes in four are drawn from 0 to 5, so many counts and links look plausible and lead
    // into the tree instead of being refused at once.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : rng() % 6);
    // A plausible header so that most files get past the open.
    bytes[28] = 0x30;
    // Capacity 12 and entry length 39 match PHR:ALPH, and the depth is set to 1, 2 or 3.
    bytes[29] = 12;
    bytes[31] = 39;
    bytes[32] = 0;
    bytes[33] = static_cast<std::uint8_t>(1 + rng() % 3);
    bytes[34] = 0;
    WriteAll(Path("R.K02"), bytes);
    try {
      std::unique_ptr<KeyFile> kf;
      if (KeyFile::Open(HostFileSystem(), Path("R.K02"), Alph(), false, nullptr, &kf) != 0) {
        continue;
      }
      // The results are ignored, since random content has no right answer. Each call must return
      // or throw a FatalError, and any other exception, crash or endless loop fails the test.
      kf->Verify();
      kf->First();
      kf->Last();
      kf->AllEntries();
      kf->LowerBound(AlphValue(3));
      kf->After(AlphValue(3), 1);
      kf->Before(AlphValue(3), 1);
      kf->HasValueOtherThan(AlphValue(3), 1);
      kf->Add(AlphValue(3), 7);
      kf->Remove(AlphValue(3), 7);
    } catch (const FatalError&) {
    }
  }
}

}  // namespace
}  // namespace veska::storage
