/*
 * Turns the records of a data file into finished key files. BuildKeys groups the keys into passes;
 * in each pass one walk over the records feeds the KeyBuilders, which cut out their key values and
 * hand them to a PairSorter. After the walk the sorter emits its pairs in order to a TreeWriter,
 * which can compute node numbers and links ahead because the number of pairs is known by then.
 * Duplicate values are spotted in that same stream and go to the DuplicatesReport shared by the
 * keys.
 */
#include "storage/keybuild.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <queue>
#include <vector>

#include "storage/block_io.h"
#include "storage/errors.h"
#include "storage/key_node_format.h"

namespace veska::storage {
namespace {

constexpr std::size_t kWriteChunk = 64 * 1024;

// A pair as it is sorted: the key value followed by the record number big-endian, so
// that one byte comparison orders by value, then record number.
struct PairLayout {
  std::size_t key_length;
  std::size_t size() const { return key_length + 4; }
  // Copies key_length bytes without looking at the size of `value`, so the caller must supply that
  // many. Record 258 becomes 00 00 01 02; stored little-endian, as 02 01 00 00, it would sort
  // ahead of record 3.
  void Encode(std::uint8_t* out, std::string_view value, std::uint32_t record) const {
    std::memcpy(out, value.data(), key_length);
    out[key_length] = static_cast<std::uint8_t>(record >> 24);
    out[key_length + 1] = static_cast<std::uint8_t>(record >> 16);
    out[key_length + 2] = static_cast<std::uint8_t>(record >> 8);
    out[key_length + 3] = static_cast<std::uint8_t>(record);
  }
  std::uint32_t Record(const std::uint8_t* pair) const {
    const std::uint8_t* p = pair + key_length;
    return static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
  }
};

std::unique_ptr<File> CreateFile(FileSystem& fs, const std::string& host_path,
                                 const std::string& subject) {
  std::unique_ptr<File> file;
  IoStatus status = fs.Open(host_path, OpenMode::kCreate, &file);
  if (!status.ok()) {
    throw FatalError(status.dos_code, subject, status.dos_code, status.sharing_violation);
  }
  return file;
}

// Sequential writes of consecutive blocks, gathered into large host writes.
class BlockWriter {
 public:
  BlockWriter(File& file, const std::string& name, CriticalErrorHandler* prompt)
      : file_(file), name_(name), prompt_(prompt) {}
  void Put(std::uint64_t offset, const std::uint8_t* bytes, std::size_t n) {
    if (buffer_.empty()) start_ = offset;
    // A jump in offset ends the gathered stretch, as when the tree writer goes from the leaves
    // back to the level stored in front of them.
    if (start_ + buffer_.size() != offset) {
      Flush();
      start_ = offset;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + n);
    if (buffer_.size() >= kWriteChunk) Flush();
  }
  void Flush() {
    if (buffer_.empty()) return;
    WriteBytes(file_, name_, start_, buffer_.data(), buffer_.size(), prompt_);
    start_ += buffer_.size();
    buffer_.clear();
  }

 private:
  File& file_;
  const std::string& name_;
  CriticalErrorHandler* prompt_;
  std::uint64_t start_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// The dense tree's shape: nodes per level from the root down, and where each level's
// numbers begin.
struct TreeShape {
  std::vector<std::uint32_t> level_nodes;  // [0] = root level
  std::vector<std::uint32_t> level_first;  // first node number of each level
  std::uint32_t total = 0;

  // Each level needs the count below it divided by the capacity, rounded up, until one node is
  // left. 2000 entries at capacity 35 take 58 leaves, 2 nodes above them and 1 root: level_nodes
  // is {1, 2, 58}, level_first {1, 2, 4}, total 61. The capacity must be at least 2, or n would
  // not shrink.
  TreeShape(std::uint64_t entries, std::uint32_t capacity) {
    std::vector<std::uint32_t> bottom_up;
    // No entries still give one node, an empty leaf that is also the root.
    std::uint64_t n = std::max<std::uint64_t>(1, (entries + capacity - 1) / capacity);
    bottom_up.push_back(static_cast<std::uint32_t>(n));
    while (n > 1) {
      n = (n + capacity - 1) / capacity;
      bottom_up.push_back(static_cast<std::uint32_t>(n));
    }
    level_nodes.assign(bottom_up.rbegin(), bottom_up.rend());
    std::uint32_t next = 1;
    for (std::uint32_t count : level_nodes) {
      level_first.push_back(next);
      next += count;
    }
    total = next - 1;
  }
  std::size_t depth() const { return level_nodes.size(); }
};

// Writes the leaves as the sorted pairs stream in, remembering (leaf, last key) for the
// levels above, then writes those levels and the header.
class TreeWriter {
 public:
  // `entries` must equal the number of AddPair calls that follow, because node numbers, links and
  // parents are computed from it before the nodes exist.
  TreeWriter(File& file, const std::string& name, const KeyDecl& key, std::uint64_t entries,
             CriticalErrorHandler* prompt)
      : layout_{key.length},
        key_(key),
        capacity_(NodeCapacity(key.length)),
        entry_length_(key.length + 4u),
        shape_(entries, capacity_),
        writer_(file, name, prompt),
        entries_(entries) {
    leaf_level_ = shape_.depth() - 1;
    node_.entry_length = entry_length_;
    children_.reserve(std::size_t{shape_.level_nodes[leaf_level_]} * entry_length_);
  }

  void AddPair(const std::uint8_t* pair) {
    std::uint32_t record = layout_.Record(pair);
    if (written_ == 0) first_record_ = record;
    last_record_ = record;
    // A full node is finished only when a further pair arrives, so the last leaf is still open
    // when Finish runs, and a count that divides evenly leaves no empty leaf behind.
    if (NodeFull()) FinishNode(leaf_level_);
    node_.append(record, {reinterpret_cast<const char*>(pair), key_.length});
    ++written_;
  }

  void Finish() {
    if (node_.count() > 0 || entries_ == 0) FinishNode(leaf_level_);
    for (std::size_t level = leaf_level_; level-- > 0;) {
      // FinishNode appends to children_ while this level is written, so the list of the level
      // below is moved out first.
      std::vector<std::uint8_t> children = std::move(children_);
      children_.clear();
      index_in_level_ = 0;
      node_.clear_all();
      std::size_t count = children.size() / entry_length_;
      for (std::size_t c = 0; c < count; ++c) {
        if (NodeFull()) FinishNode(level);
        const std::uint8_t* child = children.data() + c * entry_length_;
        // An inner entry joins a child's number to the highest key beneath that child.
        node_.append(EntryNumber(child), EntryKey(child, entry_length_));
      }
      FinishNode(level);
    }
    // The nodes go out ahead of the header, which makes block 0 the last block written.
    writer_.Flush();
    KeyHeader header = EmptyKeyHeader(key_);
    header.root_node = 1;
    header.entry_count = static_cast<std::uint32_t>(entries_);
    header.node_count = shape_.total;
    header.last_leaf = shape_.total;
    header.first_entry_record = entries_ ? first_record_ : 0;
    header.last_entry_record = entries_ ? last_record_ : 0;
    header.tree_depth = static_cast<std::uint16_t>(shape_.depth());
    std::vector<std::uint8_t> block = EncodeKeyHeader(header);
    writer_.Put(0, block.data(), block.size());
    writer_.Flush();
  }

 private:
  bool NodeFull() const { return static_cast<std::uint32_t>(node_.count()) == capacity_; }

  // Completes the node being filled on `level`: links, parent, write; remembers its
  // (number, last key) for the level above.
  void FinishNode(std::size_t level) {
    std::uint32_t first = shape_.level_first[level];
    std::uint32_t count = shape_.level_nodes[level];
    std::uint32_t number = first + index_in_level_;
    // Zero can mark the end of a level because nodes are numbered from 1.
    node_.set_next(index_in_level_ + 1 < count ? number + 1 : 0);
    node_.set_prev(index_in_level_ > 0 ? number - 1 : 0);
    // Every parent but the last takes exactly capacity_ children, so its number follows by
    // division. In a tree with levels of 1, 2 and 58 nodes at capacity 35, leaf index 40 is node 4
    // + 40 = 44 and its parent is 2 + 40 / 35 = 3.
    node_.set_parent(level == 0 ? 0 : shape_.level_first[level - 1] + index_in_level_ / capacity_);
    writer_.Put(std::uint64_t{number} * kNodeSize, node_.raw.data(), kNodeSize);
    if (level > 0 && node_.count() > 0) {
      std::uint8_t entry[4 + 256];
      PutEntry(entry, number, node_.last_key());
      children_.insert(children_.end(), entry, entry + entry_length_);
    }
    ++index_in_level_;
    node_.clear_all();
  }

  PairLayout layout_;
  const KeyDecl& key_;
  std::uint32_t capacity_;
  std::size_t entry_length_;
  TreeShape shape_;
  BlockWriter writer_;
  std::uint64_t entries_;
  std::size_t leaf_level_ = 0;
  KeyNode node_;  // the node being filled
  std::uint32_t index_in_level_ = 0;
  std::vector<std::uint8_t> children_;  // (node number, last key) of the finished level
  std::uint64_t written_ = 0;
  std::uint32_t first_record_ = 0;
  std::uint32_t last_record_ = 0;
};

// Collects pairs, spilling sorted runs to the scratch file once the budget is used up.
class PairSorter {
 public:
  PairSorter(FileSystem& fs, const std::string& scratch_path, const std::string& subject,
             PairLayout layout, std::size_t budget, CriticalErrorHandler* prompt)
      : fs_(fs), scratch_path_(scratch_path), subject_(subject), layout_(layout), prompt_(prompt) {
    // A pair in memory is counted at its bytes plus four, which fixes the length of the
    // runs on the scratch file. (The sort order takes twelve bytes more for a moment.)
    run_limit_ = std::max<std::size_t>(2, budget / (layout.size() + sizeof(std::uint32_t)));
  }

  // Makes room for `pairs` pairs at once (no more than one run holds).
  void Reserve(std::uint64_t pairs) {
    pairs_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(pairs, run_limit_)) *
                   layout_.size());
  }
  ~PairSorter() {
    // The scratch file is closed before it is removed; this also happens when an exception unwinds
    // the build.
    if (scratch_) {
      scratch_.reset();
      fs_.Remove(scratch_path_);
    }
  }

  void Add(std::string_view value, std::uint32_t record) {
    // Spilling before the append gives every run but the last exactly run_limit_ pairs, and a
    // sorter that takes no more than that many never touches the scratch file.
    if (count_in_memory() == run_limit_) Spill();
    std::size_t at = pairs_.size();
    pairs_.resize(at + layout_.size());
    layout_.Encode(pairs_.data() + at, value, record);
    ++total_;
  }

  std::uint64_t total() const { return total_; }

  // Calls `sink` for every pair in order.
  void Emit(const std::function<void(const std::uint8_t*)>& sink) {
    if (!scratch_) {
      std::vector<SortItem> order = SortedOrder();
      for (const SortItem& item : order) {
        sink(pairs_.data() + std::size_t{item.index} * layout_.size());
      }
      return;
    }
    // What is left in memory becomes the final run, so Merge has only runs on the file to deal
    // with.
    if (count_in_memory() > 0) Spill();
    pairs_ = {};
    Merge(sink);
  }

 private:
  struct Run {
    std::uint64_t offset;
    std::uint64_t count;
  };
  struct Reader {
    std::uint64_t next_offset;
    std::uint64_t left;  // pairs not yet read into the buffer
    std::vector<std::uint8_t> buffer;
    std::size_t pos = 0;
    std::size_t filled = 0;
  };

  std::size_t count_in_memory() const { return pairs_.size() / layout_.size(); }

  // A pair's place in the sort: its first eight bytes as one big-endian number decide
  // most comparisons without reading the pair itself.
  struct SortItem {
    std::uint64_t head;
    std::uint32_t index;
  };

  std::vector<SortItem> SortedOrder() const {
    const std::size_t size = layout_.size();
    const std::size_t head_bytes = std::min<std::size_t>(8, size);
    const std::uint8_t* base = pairs_.data();
    std::vector<SortItem> order(count_in_memory());
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::uint8_t* pair = base + i * size;
      std::uint64_t head = 0;
      // A pair shorter than eight bytes is filled up with zeros: value "AB" with record 7 is 41 42
      // 00 00 00 07 and gives the head 0x4142000000070000.
      for (std::size_t k = 0; k < 8; ++k) head = head << 8 | (k < head_bytes ? pair[k] : 0);
      order[i] = {head, static_cast<std::uint32_t>(i)};
    }
    std::sort(order.begin(), order.end(), [&](const SortItem& a, const SortItem& b) {
      if (a.head != b.head) return a.head < b.head;
      // Equal heads mean equal leading bytes, so the comparison goes on behind them. For pairs of
      // eight bytes or fewer nothing remains, and comparing zero bytes yields 0.
      return std::memcmp(base + std::size_t{a.index} * size + head_bytes,
                         base + std::size_t{b.index} * size + head_bytes, size - head_bytes) < 0;
    });
    return order;
  }

  void Spill() {
    if (!scratch_) scratch_ = CreateFile(fs_, scratch_path_, subject_);
    std::vector<SortItem> order = SortedOrder();
    BlockWriter writer(*scratch_, subject_, prompt_);
    std::uint64_t offset = scratch_size_;
    for (const SortItem& item : order) {
      writer.Put(offset, pairs_.data() + std::size_t{item.index} * layout_.size(), layout_.size());
      offset += layout_.size();
    }
    writer.Flush();
    runs_.push_back({scratch_size_, order.size()});
    scratch_size_ = offset;
    // clear() keeps the capacity, so the next run fills the same memory.
    pairs_.clear();
  }

  bool Refill(Reader& r) {
    if (r.left == 0) return false;
    // Only whole pairs are read, so none is split across two fills.
    std::size_t want_pairs =
        static_cast<std::size_t>(std::min<std::uint64_t>(r.left, r.buffer.size() / layout_.size()));
    std::size_t bytes = want_pairs * layout_.size();
    std::size_t got =
        ReadBytes(*scratch_, subject_, r.next_offset, r.buffer.data(), bytes, prompt_);
    // After a short read the tree would lack entries it was sized for, so the build stops.
    if (got != bytes) throw FatalError(err::kInvalidKeyFile, subject_);
    r.next_offset += bytes;
    r.left -= want_pairs;
    r.pos = 0;
    r.filled = bytes;
    return true;
  }

  void Merge(const std::function<void(const std::uint8_t*)>& sink) {
    const std::size_t size = layout_.size();
    // The memory of one run is divided among the read buffers. A run limit of 466033 with 14-byte
    // pairs and 3 runs gives 466033 * 18 / 3 / 14 = 199728 pairs each; with very many runs the
    // floor of 16 applies.
    std::size_t per_run = std::max<std::size_t>(
        16, run_limit_ * (size + sizeof(std::uint32_t)) / runs_.size() / size);
    std::vector<Reader> readers;
    readers.reserve(runs_.size());
    for (const Run& run : runs_) {
      readers.push_back({run.offset, run.count, std::vector<std::uint8_t>(per_run * size)});
      Refill(readers.back());
    }
    // priority_queue keeps its largest element on top, so the reversed comparison brings the
    // smallest pair there. The heap holds reader indexes and compares the pairs at their current
    // positions.
    auto greater = [&](std::size_t a, std::size_t b) {
      return std::memcmp(readers[a].buffer.data() + readers[a].pos,
                         readers[b].buffer.data() + readers[b].pos, size) > 0;
    };
    std::priority_queue<std::size_t, std::vector<std::size_t>, decltype(greater)> heap(greater);
    for (std::size_t i = 0; i < readers.size(); ++i) {
      if (readers[i].filled > 0) heap.push(i);
    }
    while (!heap.empty()) {
      std::size_t i = heap.top();
      // The index leaves the heap before its reader moves on, because changing pos for an element
      // still inside would break the heap's order.
      heap.pop();
      Reader& r = readers[i];
      sink(r.buffer.data() + r.pos);
      r.pos += size;
      if (r.pos < r.filled || Refill(r)) heap.push(i);
    }
  }

  FileSystem& fs_;
  const std::string& scratch_path_;
  const std::string& subject_;
  PairLayout layout_;
  CriticalErrorHandler* prompt_;
  // Pairs held in memory before a spill. The default budget and a key length of 10 give 8388608 /
  // 18 = 466033.
  std::size_t run_limit_;
  std::vector<std::uint8_t> pairs_;
  std::unique_ptr<File> scratch_;
  std::uint64_t scratch_size_ = 0;
  std::vector<Run> runs_;
  std::uint64_t total_ = 0;
};

}  // namespace

DuplicatesReport::DuplicatesReport(FileSystem& fs, std::string host_path,
                                   CriticalErrorHandler* prompt)
    : fs_(fs), host_path_(std::move(host_path)), prompt_(prompt) {}

DuplicatesReport::~DuplicatesReport() { file_.reset(); }

void DuplicatesReport::BeginKey(std::string key_full_name) {
  key_name_ = std::move(key_full_name);
  // Nothing is written yet, so a key without duplicates leaves no heading in the report.
  key_heading_written_ = false;
}

void DuplicatesReport::Write(const std::string& text) {
  if (!file_) {
    // A write after Close fails here, as creating the file again would replace what was already
    // reported.
    if (created_) throw FatalError(err::kFileNotOpen, "ERROR IN BUILD");
    file_ = CreateFile(fs_, host_path_, "ERROR IN BUILD");
    created_ = true;
  }
  WriteBytes(*file_, fs_.FullName(host_path_), offset_, text.data(), text.size(), prompt_);
  offset_ += text.size();
}

void DuplicatesReport::StartRun(std::uint32_t first_record, std::uint32_t second_record) {
  if (!key_heading_written_) {
    Write(std::string(keys_reported_ > 0 ? "\r\n" : "") +
          "The Following record numbers are duplicates for:\r\n" + key_name_ + "\r\n");
    key_heading_written_ = true;
    ++keys_reported_;
  }
  // Records 5, 9 and 12 with one value arrive as StartRun(5, 9) and AddToRun(12), giving an empty
  // line and then three record lines.
  Write("\r\nRECORD NUMBER: " + std::to_string(first_record) + "\r\n");
  AddToRun(second_record);
}

void DuplicatesReport::AddToRun(std::uint32_t record) {
  Write("RECORD NUMBER: " + std::to_string(record) + "\r\n");
}

void DuplicatesReport::Close() { file_.reset(); }

namespace {

// Throws FatalError 8 naming the key file when `work` runs out of memory.
template <typename F>
auto NamingMemoryFailure(const std::string& full_name, F&& work) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    throw FatalError(err::kInsufficientMemory, full_name);
  }
}

// One key being rebuilt: its new (empty) file, then its pairs, then its tree.
class KeyBuilder {
 public:
  // `expected_records` (0 when unknown) lets the pairs' memory be taken in one piece.
  KeyBuilder(FileSystem& fs, const KeyTarget& target, const std::string& scratch_host_path,
             CriticalErrorHandler* prompt, std::size_t memory_budget,
             std::uint64_t expected_records)
      : key_(*target.key),
        full_name_(fs.FullName(target.host_path)),
        file_(CreateFile(fs, target.host_path, full_name_)),
        layout_{key_.length},
        sorter_(fs, scratch_host_path, full_name_, layout_, memory_budget, prompt),
        prompt_(prompt) {
    sorter_.Reserve(expected_records);
  }

  const std::string& full_name() const { return full_name_; }

  void Take(std::uint32_t record, std::span<const std::uint8_t> data) {
    // A record too short to contain the key ends the whole build.
    if (data.size() < std::size_t{key_.offset} + key_.length) {
      throw FatalError(err::kInvalidDataFile, "ERROR IN BUILD");
    }
    value_.assign(reinterpret_cast<const char*>(data.data()) + key_.offset, key_.length);
    if (key_.flags & kKeyCaseInsensitive) {
      for (char& c : value_) {
        // Only ASCII letters are folded, and the folded value is the one sorted and stored:
        // "Smith" goes into the key as "SMITH".
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      }
    }
    // A record skipped here is missing from total() too, and so from the entry count in the
    // header.
    if (!(key_.flags & kKeyBlanksStored) && IsBlankValue(value_)) return;
    sorter_.Add(value_, record);
  }

  // Sorts the pairs, writes the tree and reports duplicates; true when there were any.
  bool Finish(DuplicatesReport& report) {
    // The header holds the entry count in 32 bits.
    if (sorter_.total() > UINT32_MAX) throw FatalError(err::kInvalidKeyFile, full_name_);
    report.BeginKey(full_name_);
    // Needs the final total, so it can be set up only after the last Take.
    TreeWriter tree(*file_, full_name_, key_, sorter_.total(), prompt_);
    const bool unique = !(key_.flags & kKeyDuplicates);
    bool duplicates = false;
    bool in_run = false;
    // Holds the whole preceding pair, not just its value, since the first record of a run is
    // reported only once the second arrives. It is a copy because the sorter may reuse its buffer.
    std::vector<std::uint8_t> previous;
    sorter_.Emit([&](const std::uint8_t* pair) {
      if (unique) {
        // Sorting puts equal values side by side, so comparing neighbours without their record
        // numbers finds every duplicate.
        if (!previous.empty() && std::memcmp(previous.data(), pair, key_.length) == 0) {
          if (in_run) {
            report.AddToRun(layout_.Record(pair));
          } else {
            report.StartRun(layout_.Record(previous.data()), layout_.Record(pair));
          }
          in_run = true;
          duplicates = true;
        } else {
          in_run = false;
        }
        previous.assign(pair, pair + layout_.size());
      }
      // Duplicates enter the tree as well, which keeps the number of pairs equal to the total
      // given to the TreeWriter.
      tree.AddPair(pair);
    });
    tree.Finish();
    return duplicates;
  }

 private:
  const KeyDecl& key_;
  // Declared before file_ and sorter_, as both are constructed from it and the sorter keeps a
  // reference.
  std::string full_name_;
  std::unique_ptr<File> file_;
  PairLayout layout_;
  PairSorter sorter_;
  CriticalErrorHandler* prompt_;
  std::string value_;
};

// Where each pass begins: keys side by side share a pass while their pairs fit in the
// budget together; one that may not fit alone, so that its sort may spill, has a pass of
// its own. The last element is the number of keys.
std::vector<std::size_t> PassStarts(std::span<const KeyTarget> targets, std::uint64_t record_bound,
                                    std::size_t memory_budget) {
  // With 100000 records, the default budget and key lengths of 10, 20 and 30, the keys need
  // 1800000, 2800000 and 3800000 bytes. The first two share a pass; the third would bring it to
  // 8400000, above 8388608, so the result is {0, 2, 3}. Without targets it is {0}, which means no
  // pass.
  std::vector<std::size_t> starts;
  // Floating point, because a bound of UINT64_MAX times the bytes per pair would wrap around in
  // 64-bit integers.
  long double used = 0;
  bool alone = false;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const PairLayout layout{targets[i].key->length};
    // As PairSorter counts it: each pair costs its bytes and its place in the sort order.
    const std::size_t run_limit =
        std::max<std::size_t>(2, memory_budget / (layout.size() + sizeof(std::uint32_t)));
    // Uses the sorter's own limit, so a key that passes cannot spill within the bound. That
    // matters because all builders are given the same scratch path.
    const bool fits_alone = record_bound <= run_limit;
    const long double need =
        static_cast<long double>(record_bound) * (layout.size() + sizeof(std::uint32_t));
    if (starts.empty() || alone || !fits_alone || used + need > memory_budget) {
      starts.push_back(i);
      used = 0;
    }
    used += need;
    alone = !fits_alone;
  }
  starts.push_back(targets.size());
  return starts;
}

}  // namespace

bool BuildKeys(FileSystem& fs, std::span<const KeyTarget> targets, const RecordSource& source,
               std::uint64_t record_bound, const std::string& scratch_host_path,
               DuplicatesReport& report, CriticalErrorHandler* prompt, std::size_t memory_budget) {
  bool duplicates = false;
  const std::vector<std::size_t> starts = PassStarts(targets, record_bound, memory_budget);
  for (std::size_t pass = 0; pass + 1 < starts.size(); ++pass) {
    const std::span<const KeyTarget> keys =
        targets.subspan(starts[pass], starts[pass + 1] - starts[pass]);
    // Constructing the builders creates their key files, so the files of a pass exist before its
    // first record is read.
    std::vector<std::unique_ptr<KeyBuilder>> builders;
    for (const KeyTarget& target : keys) {
      const std::string full_name = fs.FullName(target.host_path);
      builders.push_back(NamingMemoryFailure(full_name, [&] {
        return std::make_unique<KeyBuilder>(fs, target, scratch_host_path, prompt, memory_budget,
                                            record_bound == UINT64_MAX ? 0 : record_bound);
      }));
    }
    std::uint64_t visited = 0;
    source([&](std::uint32_t record, std::span<const std::uint8_t> data) {
      // Beyond the bound, several sorters of a shared pass could spill to the one scratch path, so
      // the build stops. A key alone in its pass may spill and is not held to the bound.
      if (++visited > record_bound && builders.size() > 1) {
        throw FatalError(err::kInvalidDataFile, "ERROR IN BUILD");
      }
      for (auto& builder : builders) {
        NamingMemoryFailure(builder->full_name(), [&] { builder->Take(record, data); });
      }
    });
    // Each key's pairs are let go as soon as its tree is written (and its scratch file
    // removed with them).
    for (auto& builder : builders) {
      // With |= Finish runs for each key even after an earlier one had duplicates; a
      // short-circuiting || would skip it.
      duplicates |=
          NamingMemoryFailure(builder->full_name(), [&] { return builder->Finish(report); });
      builder.reset();
    }
  }
  return duplicates;
}

bool BuildKey(FileSystem& fs, const std::string& key_host_path, const KeyDecl& key,
              const RecordSource& source, const std::string& scratch_host_path,
              DuplicatesReport& report, CriticalErrorHandler* prompt, std::size_t memory_budget) {
  const KeyTarget target{&key, key_host_path};
  // UINT64_MAX stands for an unknown number of records: no memory is reserved ahead, and the key,
  // alone in its pass, spills when it has to.
  return BuildKeys(fs, std::span(&target, 1), source, UINT64_MAX, scratch_host_path, report, prompt,
                   memory_budget);
}

}  // namespace veska::storage
