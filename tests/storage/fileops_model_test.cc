// Random sequences of operations on PHRASE against a plain in-memory model: the live
// records by number, each key as a sorted set of (value, record), the free slots as a
// stack, and the sequence position as an entry of such a set.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>

#include "tests/storage/engine_fixture.h"

namespace veska::storage {
namespace {

using Entry = std::pair<std::string, std::uint32_t>;

// The live records are the only stored truth: every call of Keys derives the key order from them
// again, so the model has no index that could fall behind. The position is held by value rather
// than as an iterator, so it survives the deletion or rewriting of its record.
struct Model {
  std::map<std::uint32_t, std::vector<std::uint8_t>> records;
  std::vector<std::uint32_t> free_slots;  // most recently deleted last
  // Counts slots ever used, deleted ones included, so it never goes down and equals the highest
  // record number given out.
  std::uint32_t record_count = 0;

  // The slot an add takes: the most recently freed one, else a new one at the end.
  std::uint32_t TakeSlot() {
    // After deleting records 2 and then 1 out of three, the next three adds take 1, 2 and 4.
    if (free_slots.empty()) return ++record_count;
    const std::uint32_t n = free_slots.back();
    free_slots.pop_back();
    return n;
  }
  // Sequence state.
  int key = 0;
  bool unpositioned = true;
  std::optional<Entry> position;
  // True when the next forward step should read the entry at the position itself instead of the
  // one after it; previous_takes is the same for the backward step.
  bool next_takes = false;
  bool previous_takes = false;

  // Key numbers start at 1. Entries with equal values are ordered by record number, and records
  // whose value is blank have no entry.
  std::set<Entry> Keys(int k) const {
    std::set<Entry> entries;
    for (const auto& [n, data] : records) {
      std::string value = KeyValue(PhraseDecl().keys[k - 1], data);
      if (!IsBlankValue(value)) entries.insert({value, n});
    }
    return entries;
  }
  // Looks only at the first key. An add passes 0 for the exception, which matches no record since
  // numbers start at 1; a rewrite passes its own record so that its old value does not count
  // against it.
  bool UniqueTaken(const std::vector<std::uint8_t>& data, std::uint32_t except) const {
    std::string value = KeyValue(PhraseDecl().keys[0], data);
    if (IsBlankValue(value)) return false;
    for (const auto& [n, other] : records) {
      if (n != except && KeyValue(PhraseDecl().keys[0], other) == value) return true;
    }
    return false;
  }
  void SetAt(int k, const std::string& value) {
    auto entries = Keys(k);
    key = k;
    // Record 0 sorts before all real records, so this finds the first entry with the value or,
    // without one, the next higher entry. With entries A and C, setting at B lands on C: NEXT
    // reads C but PREVIOUS reads A, because only an exact match sets previous_takes.
    auto it = entries.lower_bound({value, 0});
    next_takes = previous_takes = false;
    if (it != entries.end()) {
      unpositioned = false;
      position = *it;
      next_takes = true;
      previous_takes = it->first == value;
    } else {
      position = entries.empty() ? std::nullopt : std::optional(*entries.rbegin());
      unpositioned = !position;
      previous_takes = true;
    }
  }
  // The record NEXT (forward) or PREVIOUS reads, 0 for none; moves the position.
  std::uint32_t Step(bool forward) {
    // Taken afresh on each step, so changes since the last one count. The key must have been set,
    // as key 0 would index before the first declaration.
    auto entries = Keys(key);
    std::optional<Entry> found;
    if (unpositioned || !position) {
      if (!entries.empty()) found = forward ? *entries.begin() : *entries.rbegin();
    } else if (forward) {
      auto it = next_takes ? entries.lower_bound(*position) : entries.upper_bound(*position);
      if (it != entries.end()) found = *it;
    } else {
      auto it = entries.lower_bound(*position);
      // The equality test matters after a deletion: lower_bound then gives the following entry,
      // which a backward step must not read, so the one before it is taken.
      if (previous_takes && it != entries.end() && *it == *position) {
        found = *it;
      } else if (it != entries.begin()) {
        found = *std::prev(it);
      }
    }
    next_takes = previous_takes = false;
    if (!found) {
      // Running off an end leaves the position on the entry there and lets only the opposite step
      // take it. With 10, 20 and 30, NEXT after 30 returns 0, another NEXT returns 0 again, and
      // PREVIOUS reads 30.
      position = entries.empty() ? std::nullopt
                 : forward       ? std::optional(*entries.rbegin())
                                 : std::optional(*entries.begin());
      unpositioned = !position;
      (forward ? previous_takes : next_takes) = true;
      return 0;
    }
    position = found;
    unpositioned = false;
    return found->second;
  }
  void SkipBack() {
    auto entries = Keys(key);
    next_takes = previous_takes = false;
    // Without a position the step back counts from the last entry: with 1 to 4 it ends on 3, so
    // NEXT reads 4.
    if (unpositioned || !position) {
      if (entries.empty()) return;
      position = *entries.rbegin();
      unpositioned = false;
    }
    auto it = entries.lower_bound(*position);
    if (it == entries.begin()) {
      unpositioned = true;
    } else {
      position = *std::prev(it);
    }
  }
};

class FileOpsModelTest : public testing::EngineTest {
 protected:
  // Small pools make duplicate numbers, blank values and values that differ only in case turn up
  // often. A drawn number of 0 leaves NUMBER unassigned.
  std::vector<std::uint8_t> RandomPhrase(std::mt19937& rng) {
    static const char* kEnglish[] = {"", "abc", "ABC", "hello", "zebra", "Hello there"};
    static const char* kAffects[] = {"", "01", "02", "ab", "AB"};
    std::uniform_int_distribution<int> number(0, 40);
    PhraseRecord r;
    int n = number(rng);
    if (n > 0) AssignText(r.NUMBER(), testing::Number(n));
    AssignText(r.PHR_RUSS1(), kEnglish[rng() % 6]);
    AssignText(r.R_PROKL(), kAffects[rng() % 5]);
    AssignText(r.PHR_ENGL1(), "перевод " + std::to_string(rng() % 100));
    return {r.data.begin(), r.data.end()};
  }
  void Load(const std::vector<std::uint8_t>& data) {
    std::copy(data.begin(), data.end(), E().PHR.data.begin());
  }
  std::vector<std::uint8_t> Buffer() { return {E().PHR.data.begin(), E().PHR.data.end()}; }

  void ExpectSameFiles(const Model& model) {
    EXPECT_EQ(PHRASE().RECORDS(), model.records.size());
    EXPECT_EQ(PHRASE().data_file()->header().record_count, model.record_count);
    for (int k = 1; k <= 3; ++k) {
      auto entries = PHRASE().key_file(k)->AllEntries();
      auto expected = model.Keys(k);
      // Must stop here on a mismatch, since the loop advances the expected iterator once per
      // actual entry.
      ASSERT_EQ(entries.size(), expected.size()) << "key " << k;
      auto it = expected.begin();
      for (const auto& e : entries) {
        EXPECT_EQ(Entry(e.value, e.record), *it++) << "key " << k;
      }
    }
  }
};

TEST_F(FileOpsModelTest, RandomOperationsMatchTheModel) {
  for (std::uint32_t seed : {1u, 2u, 3u}) {
    dir_.Remove("DAT/PHRASE.DAT");
    Restart();
    ASSERT_EQ(testing::StartFile(PHRASE()), 0);
    std::mt19937 rng(seed);
    Model model;
    // The record PUT and DELETE act on, 0 for none. After a delete it keeps the old number, which
    // is then missing from the model's records, so one lookup covers both cases.
    std::uint32_t current = 0;
    for (int step = 0; step < 700; ++step) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
      if (rng() % 3 == 0) clock_.Advance(rng() % 3);  // equal stamps now and then
      switch (rng() % 9) {
        case 0:
        case 1: {  // ADD
          auto data = RandomPhrase(rng);
          Load(data);
          int code = PHRASE().ADD();
          // Asked before a slot is taken: a refused add uses up no slot and leaves the current
          // record as it was.
          if (model.UniqueTaken(data, 0)) {
            ASSERT_EQ(code, err::kDuplicateKey);
            break;
          }
          ASSERT_EQ(code, 0);
          const std::uint32_t n = model.TakeSlot();
          ASSERT_EQ(PHRASE().POINTER(), n);
          model.records[n] = data;
          current = n;
          break;
        }
        case 2: {  // GET by number
          // Ranges from 0 to one past the last slot, so it also asks for numbers that never
          // existed, besides deleted ones.
          std::uint32_t n = rng() % (model.record_count + 2);
          int code = PHRASE().GET(n);
          bool live = model.records.count(n) != 0;
          ASSERT_EQ(code, live ? 0 : err::kRecordNotFound);
          current = live ? n : 0;
          if (live) {
            ASSERT_EQ(Buffer(), model.records[n]);
          }
          break;
        }
        case 3: {  // PUT
          auto data = RandomPhrase(rng);
          // About half of the rewrites of a live record keep its number, the first five bytes, so
          // that they are not refused as duplicates.
          if (model.records.count(current) && rng() % 2) {
            std::copy_n(model.records[current].begin(), 5, data.begin());
          }
          Load(data);
          int code = PHRASE().PUT();
          if (!model.records.count(current)) {
            ASSERT_EQ(code, err::kRecordNotAvailable);
            break;
          }
          if (model.UniqueTaken(data, current)) {
            ASSERT_EQ(code, err::kDuplicateKey);
            Load(model.records[current]);  // the old values stay current
          } else {
            ASSERT_EQ(code, 0);
            model.records[current] = data;
          }
          break;
        }
        case 4: {  // DELETE
          int code = PHRASE().DELETE();
          if (!model.records.count(current)) {
            ASSERT_EQ(code, err::kRecordNotAvailable);
            break;
          }
          ASSERT_EQ(code, 0);
          model.records.erase(current);
          model.free_slots.push_back(current);
          break;
        }
        case 5: {  // SET, or SET at the buffer's value
          int key = 1 + static_cast<int>(rng() % 3);
          if (rng() % 2) {
            PHRASE().SET(key);
            model.key = key;
            model.unpositioned = true;
            model.position.reset();
            model.next_takes = model.previous_takes = false;
          } else {
            Load(RandomPhrase(rng));
            PHRASE().SET_AT(key);
            model.SetAt(key, KeyValue(PhraseDecl().keys[key - 1], Buffer()));
          }
          break;
        }
        case 6:
        case 7: {  // NEXT / PREVIOUS
          if (model.key == 0) break;
          bool forward = rng() % 2;
          int code = forward ? PHRASE().NEXT() : PHRASE().PREVIOUS();
          std::uint32_t expected = model.Step(forward);
          ASSERT_EQ(code, expected ? 0 : err::kRecordNotAvailable);
          // A step that finds nothing leaves the engine's current record alone, so the model's
          // stays too.
          if (expected) {
            ASSERT_EQ(PHRASE().POINTER(), expected);
            ASSERT_EQ(Buffer(), model.records[expected]);
            current = expected;
          }
          break;
        }
        case 8:  // SKIP(-1)
          if (model.key == 0) break;
          PHRASE().SKIP(-1);
          model.SkipBack();
          break;
      }
      // Falls on steps 49, 99 and so on up to 699, the last one, so each seed ends its run with a
      // full comparison.
      if (step % 50 == 49) {
        ExpectSameFiles(model);
        auto problems = Problems(PhraseDecl());
        ASSERT_TRUE(problems.empty()) << problems.front();
      }
    }
    ASSERT_EQ(PHRASE().CLOSE(), 0);
    ASSERT_EQ(PHRASE().OPEN(), 0);
    ExpectSameFiles(model);
    auto problems = Problems(PhraseDecl());
    ASSERT_TRUE(problems.empty()) << problems.front();
    // A full walk of the number order after reopening.
    PHRASE().SET(kPhrKL);
    for (const auto& [value, n] : model.Keys(kPhrKL)) {
      ASSERT_EQ(PHRASE().NEXT(), 0);
      ASSERT_EQ(PHRASE().POINTER(), n);
    }
    EXPECT_EQ(PHRASE().NEXT(), err::kRecordNotAvailable);
  }
}

// Walks over keys of many leaves, with records added, deleted and rewritten and other
// lookups made between the steps: each step reads what the model says, and the end and
// start marks say whether it read the last or first entry of the key at that moment.
TEST_F(FileOpsModelTest, LongWalksSeeChangesMadeBetweenSteps) {
  ASSERT_EQ(testing::StartFile(PHRASE()), 0);
  std::mt19937 rng(9);
  Model model;
  // Rises with each add, so no add here can meet a duplicate number.
  int next_number = 1;
  auto phrase = [&](int number) {
    PhraseRecord r;
    AssignText(r.NUMBER(), testing::Number(number));
    // With 150 values for 300 records at the start, many values repeat, and only the record number
    // decides the order among equals; the four affect values give much longer runs.
    AssignText(r.PHR_RUSS1(), "w" + std::to_string(rng() % 150));
    AssignText(r.R_PROKL(), testing::Number(static_cast<int>(rng() % 4)).substr(3));
    return std::vector<std::uint8_t>(r.data.begin(), r.data.end());
  };
  auto add = [&] {
    auto data = phrase(next_number++);
    Load(data);
    ASSERT_EQ(PHRASE().ADD(), 0);
    const std::uint32_t n = model.TakeSlot();
    ASSERT_EQ(PHRASE().POINTER(), n);
    model.records[n] = data;
  };
  auto any_record = [&] {
    auto it = model.records.begin();
    std::advance(it, rng() % model.records.size());
    return it->first;
  };
  for (int i = 0; i < 300; ++i) add();
  PHRASE().SET(kPhrALPH);
  model.key = kPhrALPH;
  for (int step = 0; step < 1500; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Of 100 rolls, 55 step, 12 add, 10 delete, 8 rewrite, 7 look up by key, 4 reposition and 4
    // skip back. With 20 records or fewer a delete roll becomes a rewrite, so any_record has
    // something to pick.
    const unsigned roll = rng() % 100;
    if (roll < 55) {
      const bool forward = roll % 2 == 0;
      const int code = forward ? PHRASE().NEXT() : PHRASE().PREVIOUS();
      const std::uint32_t expected = model.Step(forward);
      ASSERT_EQ(code, expected ? 0 : err::kRecordNotAvailable);
      if (expected) {
        ASSERT_EQ(PHRASE().POINTER(), expected);
        ASSERT_EQ(Buffer(), model.records[expected]);
        auto entries = model.Keys(model.key);
        // NEXT is checked against the end mark only and PREVIOUS against the start mark only,
        // using the entries as they are now, after the changes in between.
        ASSERT_EQ(forward ? PHRASE().EOF_() : PHRASE().BOF_(),
                  *model.position == (forward ? *entries.rbegin() : *entries.begin()));
      }
    } else if (roll < 67) {
      add();
    } else if (roll < 77 && model.records.size() > 20) {
      const std::uint32_t n = any_record();
      ASSERT_EQ(PHRASE().GET(n), 0);
      ASSERT_EQ(PHRASE().DELETE(), 0);
      model.records.erase(n);
      model.free_slots.push_back(n);
    } else if (roll < 85) {
      const std::uint32_t n = any_record();
      ASSERT_EQ(PHRASE().GET(n), 0);
      auto data = model.records[n];
      // If the walk stands on this record, its position stays at the old value, and later steps go
      // on from there.
      auto changed = phrase(0);
      std::copy_n(data.begin(), 5, changed.begin());  // the number stays
      Load(changed);
      ASSERT_EQ(PHRASE().PUT(), 0);
      model.records[n] = changed;
    } else if (roll < 92) {
      Load(model.records[any_record()]);
      ASSERT_EQ(PHRASE().GET_BY_KEY(model.key), 0);  // moves the key's remembered leaf
    } else if (roll < 96) {
      const int key = 1 + static_cast<int>(rng() % 3);
      Load(model.records[any_record()]);
      PHRASE().SET_AT(key);
      model.SetAt(key, KeyValue(PhraseDecl().keys[key - 1], Buffer()));
    } else {
      PHRASE().SKIP(-1);
      model.SkipBack();
    }
  }
  ExpectSameFiles(model);
}

}  // namespace
}  // namespace veska::storage
