// The key file's B+-tree algorithms: search, the in-order walk, and the update rules of
// Add and Remove. The file runs past 800 lines because they all work on one private state
// (the header, the node cache, the walk and its generation) and because the update rules
// are part of the file format, so they are kept together where they can be read as one.
#include "storage/keyfile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <unordered_set>

#include "storage/block_io.h"
#include "storage/errors.h"
#include "storage/node_cache.h"

namespace veska::storage {
namespace {

using Node = KeyNode;
constexpr std::size_t kDefaultCacheNodes = kKeyCacheDefaultNodes;
// No sound key file of this system comes anywhere near this many levels; a header that
// claims more is damaged.
constexpr std::uint16_t kMaxDepth = 32;

// Equal prefixes are settled by length, so "AB" sorts before "ABC". The test for n == 0 keeps
// memcmp from being called with the null pointer an empty view may hold.
int CompareValues(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

// A place between entries rather than an entry: index may equal the leaf's count, meaning just
// behind its last entry. past_end is set when every entry in the key sorts before the searched
// one.
struct Position {
  std::uint32_t leaf = 0;
  int index = 0;
  bool past_end = false;
};

// One counter for all key files, so that no two states of any keys share a generation
// and a walk taken on one key file can never pass for one on another. 0 is never given.
std::uint64_t NextGeneration() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

}  // namespace

int CompareEntries(std::string_view value_a, std::uint32_t record_a, std::string_view value_b,
                   std::uint32_t record_b) {
  int c = CompareValues(value_a, value_b);
  if (c != 0) return c;
  if (record_a != record_b) return record_a < record_b ? -1 : 1;
  return 0;
}

// The public methods are thin layers over this state. Nodes are handled as copies: Load gives one,
// the caller edits it, and nothing takes effect until Store. Two copies of one node must therefore
// not be edited side by side, since the later Store would undo the earlier one.
struct KeyFile::Impl {
  FileSystem* fs = nullptr;
  std::unique_ptr<File> file;
  std::string host_path;
  std::string full_name;
  KeyDecl decl{};
  CriticalErrorHandler* prompt = nullptr;
  bool read_only = false;
  KeyHeader header;
  // Concerns the header alone, since Store passes nodes on at once. Set by whatever alters a
  // header field, cleared by WriteHeader.
  bool dirty = false;
  std::size_t key_length = 0;
  // Key length plus the four bytes of the record or child number.
  std::size_t entry_length = 0;
  // The most entries a node may hold. Open insists on at least 2, because a new root receives two
  // entries at once.
  int capacity = 0;

  // Initialised from header, so it has to stay declared after it.
  NodeCache nodes{header, kDefaultCacheNodes};

  // Changes with every change of the tree or the header.
  std::uint64_t generation = NextGeneration();
  // The leaf of the last navigation result, as it was at walk_generation, and the result's
  // index in it. It is the leaf on disk as long as walk_generation is `generation`.
  Node walk_leaf;
  // Means something only while WalkValid() holds; the same goes for walk_leaf.
  int walk_index = 0;
  std::uint64_t walk_generation = 0;
  // First() and Last() as of the generations beside them.
  std::optional<KeyEntry> first_entry;
  // An empty optional with a current generation is a real answer: the key has no entries.
  std::optional<KeyEntry> last_entry;
  std::uint64_t first_generation = 0;
  std::uint64_t last_generation = 0;

  [[noreturn]] void Corrupt() const { throw FatalError(err::kInvalidKeyFile, full_name); }

  // Stored values all have the same length, so a value of another length is refused before it can
  // reach a node.
  void CheckValue(std::string_view value) const {
    if (value.size() != key_length) Corrupt();
  }

  // Levels count from the root at 0. With tree_depth 3 the leaves are at level 2; with depth 1 the
  // root is itself a leaf.
  bool IsLeafLevel(int level) const { return level >= header.tree_depth - 1; }

  void Changed() { generation = NextGeneration(); }

  Node Load(std::uint32_t number) { return nodes.Load(number); }

  // The generation changes before the write, so a write that throws halfway still invalidates the
  // walk and the cached first and last entries.
  void Store(const Node& node) {
    nodes.CheckNumber(node.number);
    Changed();
    nodes.Store(node);
  }

  // Numbers are given out in sequence: with 7 nodes the next is 8. The node exists only in memory
  // until the caller stores it. Nothing here lowers node_count, so nodes emptied by RemoveAt are
  // not given out again.
  Node NewNode() {
    // Going past the maximum would wrap to 0, which the links use for "no node".
    if (header.node_count == UINT32_MAX) Corrupt();
    ++header.node_count;
    dirty = true;
    Changed();
    Node node;
    node.number = header.node_count;
    node.entry_length = entry_length;
    return node;
  }

  // The early return saves a write when the link is already right, so callers may set the same
  // parent twice without cost.
  void SetParent(std::uint32_t child, std::uint32_t parent) {
    Node c = Load(child);
    if (c.parent() == parent) return;
    c.set_parent(parent);
    Store(c);
  }

  // Compares child numbers and not keys, because a run of duplicate values can give several
  // entries of one node the same key.
  int IndexOfChild(const Node& parent, std::uint32_t child) const {
    for (int j = 0; j < parent.count(); ++j) {
      if (parent.num(j) == child) return j;
    }
    Corrupt();
  }

  // Gives the entry for `child` in `parent_number` the key `key`, and carries the change
  // on upwards while the changed entry is the last of its node.
  void ReplaceKeyUpwards(std::uint32_t child, std::uint32_t parent_number, std::string_view key) {
    // An inner entry's key equals the last key of its child. If a leaf ending in 30 now ends in
    // 35, its parent entry becomes 35; if that entry is the parent's last, the grandparent's entry
    // must become 35 too. An entry in the middle does not affect the level above, so the climb
    // stops there.
    for (int level = 0; parent_number != 0; ++level) {
      // A sound chain of parents is no longer than the tree is deep; more steps mean the parent
      // links form a loop.
      if (level >= header.tree_depth) Corrupt();
      Node parent = Load(parent_number);
      int j = IndexOfChild(parent, child);
      if (parent.key(j) != key) {
        parent.set_key(j, key);
        Store(parent);
      }
      if (j != parent.count() - 1) return;
      child = parent_number;
      parent_number = parent.parent();
    }
  }

  // Finds where (value, record) belongs: the first entry greater than value or, when
  // `record` is given, equal to value with a record number >= record.
  Position Search(std::string_view value, std::optional<std::uint32_t> record) {
    // The descent takes the first child whose last key is not below value, which is the leftmost
    // one that can hold it. It ignores the record number, since inner entries carry none; the leaf
    // loop then moves right through equal values until the record fits.
    std::uint32_t number = header.root_node;
    for (int level = 0; !IsLeafLevel(level); ++level) {
      for (std::uint32_t steps = 0;; ++steps) {
        // A chain cannot visit more nodes than exist, so exceeding node_count proves a cycle. The
        // other loops over links use the same bound.
        if (steps > header.node_count) Corrupt();
        Node node = Load(number);
        int i = 0;
        while (i < node.count() && CompareValues(node.key(i), value) < 0) ++i;
        if (i < node.count()) {
          number = node.num(i);
          break;
        }
        // Every key here is below value, so the search continues in the right neighbour on the
        // same level, or ends if there is none.
        if (node.next() == 0) return PastEnd();
        number = node.next();
      }
    }
    for (std::uint32_t steps = 0;; ++steps) {
      if (steps > header.node_count) Corrupt();
      Node leaf = Load(number);
      for (int i = 0; i < leaf.count(); ++i) {
        int c = CompareValues(leaf.key(i), value);
        // With (B,3) and (B,7) in the leaf, searching B with record 5 gives index 1, B without a
        // record gives index 0, and B with record 9 goes on to whatever follows (B,7).
        if (c > 0 || (c == 0 && (!record || leaf.num(i) >= *record))) return {number, i, false};
      }
      if (leaf.next() == 0) return PastEnd();
      number = leaf.next();
    }
  }

  // Points one behind the final entry. Add relies on the flag to choose Append over InsertAt.
  Position PastEnd() {
    Node last = Load(header.last_leaf);
    return {header.last_leaf, last.count(), true};
  }

  // Search may stop at a greater entry when the wanted one is missing, so callers that need the
  // exact pair must confirm it here.
  bool IsExact(const Position& pos, std::string_view value, std::uint32_t record) {
    if (pos.past_end) return false;
    Node leaf = Load(pos.leaf);
    return pos.index < leaf.count() && leaf.num(pos.index) == record &&
           leaf.key(pos.index) == value;
  }

  bool WalkValid() const { return walk_generation == generation; }

  // True when the walk stands on exactly (value, record).
  bool WalkIsAt(std::string_view value, std::uint32_t record) const {
    return WalkValid() && walk_index < walk_leaf.count() && walk_leaf.num(walk_index) == record &&
           walk_leaf.key(walk_index) == value;
  }

  // Makes leaf `number` the walk's leaf, reading it unless it already is.
  void WalkTo(std::uint32_t number) {
    // Rereading is skipped only if nothing has changed since the leaf was loaded; a matching
    // number alone would not prove that the copy is current.
    if (WalkValid() && walk_leaf.number == number) return;
    // Dropped first, so that if Load throws no walk is left standing. It becomes valid again only
    // once the new leaf is in place.
    walk_generation = 0;
    walk_leaf = Load(number);
    walk_generation = generation;
  }

  // Moves the walk to the entry at pos, stepping over empty leaves to the right (a sound
  // tree has none). False, with the walk dropped, when there is no such entry.
  bool WalkForward(Position pos) {
    WalkTo(pos.leaf);
    int index = pos.index;
    for (std::uint32_t steps = 0;; ++steps) {
      if (steps > header.node_count) Corrupt();
      // An index equal to the count falls through to the next leaf: index 3 in a leaf of 3 entries
      // becomes index 0 of its right neighbour.
      if (index < walk_leaf.count()) {
        walk_index = index;
        return true;
      }
      if (walk_leaf.next() == 0) break;
      WalkTo(walk_leaf.next());
      index = 0;
    }
    walk_generation = 0;
    return false;
  }

  // Moves the walk to the entry just before pos (pos.index may equal the leaf's count).
  bool WalkBackward(Position pos) {
    WalkTo(pos.leaf);
    int index = pos.index;
    for (std::uint32_t steps = 0;; ++steps) {
      if (steps > header.node_count) Corrupt();
      // In a leaf of 3 entries, index 3 gives 2, the last entry, while index 0 gives -1 and sends
      // the walk to the left neighbour, entered from behind its last entry.
      int i = std::min(index, walk_leaf.count()) - 1;
      if (i >= 0) {
        walk_index = i;
        return true;
      }
      if (walk_leaf.prev() == 0) break;
      WalkTo(walk_leaf.prev());
      index = walk_leaf.count();
    }
    walk_generation = 0;
    return false;
  }

  // The value is copied out because key() refers to bytes in walk_leaf, which the next move to
  // another leaf overwrites.
  KeyEntry WalkEntry() const {
    return KeyEntry{std::string(walk_leaf.key(walk_index)), walk_leaf.num(walk_index)};
  }
  void CopyWalkEntry(KeyEntry& entry) const {
    std::string_view key = walk_leaf.key(walk_index);
    entry.value.assign(key.data(), key.size());
    entry.record = walk_leaf.num(walk_index);
  }

  std::optional<KeyEntry> EntryAtOrAfter(Position pos) {
    if (!WalkForward(pos)) return std::nullopt;
    return WalkEntry();
  }
  std::optional<KeyEntry> EntryBefore(Position pos) {
    if (!WalkBackward(pos)) return std::nullopt;
    return WalkEntry();
  }

  // The position of exactly (value, record): the walk's when it stands there, else a
  // search.
  Position Locate(std::string_view value, std::uint32_t record) {
    // Spares a descent when an entry just reached by walking is then removed.
    if (WalkIsAt(value, record)) return {walk_leaf.number, walk_index, false};
    return Search(value, record);
  }

  std::optional<KeyEntry> First() { return EntryAtOrAfter({LeftmostLeaf(), 0, false}); }
  std::optional<KeyEntry> Last() {
    // Brings in the last leaf first, so that walk_leaf.count() on the next line is that leaf's
    // count and not the count of wherever the walk stood.
    WalkTo(header.last_leaf);
    return EntryBefore({header.last_leaf, walk_leaf.count(), false});
  }

  // Runs a navigation without moving the walk.
  template <typename F>
  std::optional<KeyEntry> Aside(F navigate) {
    // Restoring the old generation with the leaf is sound because navigation only reads: if the
    // walk was valid before, it still is.
    const Node saved_leaf = walk_leaf;
    const int saved_index = walk_index;
    const std::uint64_t saved_generation = walk_generation;
    std::optional<KeyEntry> result = navigate();
    walk_leaf = saved_leaf;
    walk_index = saved_index;
    walk_generation = saved_generation;
    return result;
  }

  std::uint32_t LeftmostLeaf() {
    std::uint32_t number = header.root_node;
    for (int level = 0; !IsLeafLevel(level); ++level) {
      Node node = Load(number);
      // An inner node must have a child to descend to. An empty key does not get here, as its root
      // is a leaf.
      if (node.count() == 0) Corrupt();
      number = node.num(0);
    }
    return number;
  }

  void Append(std::string_view value, std::uint32_t record);
  void InsertAt(Node node, int i, std::uint32_t num, std::string_view key, bool leaf);
  void RemoveAt(Node node, int i, bool leaf);
  void CollapseRoot();
  std::vector<std::string> Verify();
};

// Adds an entry that sorts after all others. A full last leaf is not split; a new one is opened to
// its right, so ascending input packs nodes completely. With capacity 4, adding 1 to 5 gives
// leaves [1 2 3 4] and [5] under a root with keys 4 and 5.
void KeyFile::Impl::Append(std::string_view value, std::uint32_t record) {
  Node last = Load(header.last_leaf);
  if (last.count() < capacity) {
    last.append(record, value);
    Store(last);
    // The new entry is now the leaf's last, so the inner keys above it must rise to value.
    ReplaceKeyUpwards(last.number, last.parent(), value);
    return;
  }
  Node fresh = NewNode();
  fresh.append(record, value);
  fresh.set_prev(last.number);
  // Provisional: the loop below calls SetParent with the node that finally receives the entry.
  fresh.set_parent(last.parent());
  last.set_next(fresh.number);
  // Both leaves must be stored before the loop, because SetParent loads its own copy and would
  // otherwise write back a node without the new links.
  Store(last);
  Store(fresh);
  header.last_leaf = fresh.number;

  // Enter (child, value) at the end of the level above, opening new rightmost nodes while
  // the nodes there are full.
  Node left = last;
  std::uint32_t child = fresh.number;
  for (int level = 0;; ++level) {
    if (level > header.tree_depth) Corrupt();
    // The full node was the root, so the tree grows by a level. The new root lists the old one
    // with its unchanged last key, then the new node, whose only key is value.
    if (left.parent() == 0) {
      Node root = NewNode();
      root.append(left.number, left.last_key());
      root.append(child, value);
      Store(root);
      SetParent(left.number, root.number);
      SetParent(child, root.number);
      header.root_node = root.number;
      ++header.tree_depth;
      return;
    }
    Node parent = Load(left.parent());
    if (parent.count() < capacity) {
      parent.append(child, value);
      Store(parent);
      SetParent(child, parent.number);
      ReplaceKeyUpwards(parent.number, parent.parent(), value);
      return;
    }
    // The parent is full as well, so it gets a right neighbour holding just this child, and that
    // neighbour has to be entered one level further up.
    Node opened = NewNode();
    opened.append(child, value);
    opened.set_prev(parent.number);
    opened.set_parent(parent.parent());
    parent.set_next(opened.number);
    Store(parent);
    Store(opened);
    SetParent(child, opened.number);
    left = parent;
    child = opened.number;
  }
}

// Inserts in front of the existing entry i, trying three things in order: room in the node, room
// in its left neighbour, a split. Because an existing entry always stays behind the new one, the
// node's own last key does not change, and its entry in the parent remains right.
void KeyFile::Impl::InsertAt(Node node, int i, std::uint32_t num, std::string_view key, bool leaf) {
  std::string key_copy(key);  // `key` may point into a node that changes below
  for (int level = 0;; ++level) {
    if (level > header.tree_depth) Corrupt();
    key = key_copy;
    if (node.count() < capacity) {
      node.insert(i, num, key);
      Store(node);
      if (!leaf) SetParent(num, node.number);
      if (i == node.count() - 1) ReplaceKeyUpwards(node.number, node.parent(), key);
      return;
    }
    if (node.prev() != 0) {
      Node left = Load(node.prev());
      if (left.count() < capacity) {
        std::uint32_t moved = num;
        // The new entry sorts before the whole node, so it can go to the end of the left neighbour
        // and leave this node untouched.
        if (i == 0) {
          left.append(num, key);
        } else {
          // Otherwise the node's first entry moves left to make room. The erase shifts the rest
          // down by one, hence the insert at i - 1.
          moved = node.num(0);
          left.append(node.num(0), node.key(0));
          node.erase(0);
          node.insert(i - 1, num, key);
          Store(node);
        }
        Store(left);
        if (!leaf) {
          // An entry that changes nodes takes its child along, so the child's parent link must
          // follow. When the moved entry was not the new one, the new child stayed in this node
          // and needs its link too.
          SetParent(moved, left.number);
          if (moved != num) SetParent(num, node.number);
        }
        // Only the left neighbour has a new last key. It may belong to a different parent, so the
        // update starts from its own link.
        ReplaceKeyUpwards(left.number, left.parent(), left.last_key());
        return;
      }
    }

    // Split: the new node goes to the left of `node`.
    Node fresh = NewNode();
    // Links the new node between the old left neighbour and this node; that neighbour's next link
    // has to be changed on its own stored copy.
    fresh.set_prev(node.prev());
    fresh.set_next(node.number);
    fresh.set_parent(node.parent());
    if (node.prev() != 0) {
      Node left = Load(node.prev());
      left.set_next(fresh.number);
      Store(left);
    }
    node.set_prev(fresh.number);
    if (leaf) {
      // With capacity 5, half is 2: the new node takes entries 0 and 1 and this one keeps 3.
      // Inserting at 2 appends to the new node, giving 3 and 3; inserting at 4 puts the entry at
      // index 2 here, giving 2 and 4.
      int half = capacity / 2;
      for (int k = 0; k < half; ++k) fresh.append(node.num(k), node.key(k));
      node.erase(0, half);
      if (i <= half) {
        fresh.insert(i, num, key);
      } else {
        node.insert(i - half, num, key);
      }
    } else if (i == 0) {
      fresh.append(num, key);
    } else {
      // Unlike a leaf, an inner node is not halved. The new node receives one entry, the old first
      // or the inserted one, and this node stays full.
      fresh.append(node.num(0), node.key(0));
      node.erase(0);
      node.insert(i - 1, num, key);
    }
    std::uint32_t new_root = 0;
    // The split node was the root. The new root takes both halves in key order, new node first,
    // and no level is left above to update.
    if (node.parent() == 0) {
      Node root = NewNode();
      new_root = root.number;
      fresh.set_parent(new_root);
      node.set_parent(new_root);
      root.append(fresh.number, fresh.last_key());
      root.append(node.number, node.last_key());
      Store(fresh);
      Store(node);
      Store(root);
      header.root_node = new_root;
      ++header.tree_depth;
    } else {
      Store(fresh);
      Store(node);
    }
    if (!leaf) {
      // Runs after the nodes are stored, since SetParent works on stored copies. Children that
      // moved into the new node must point to it, and the inserted child to whichever side
      // received it.
      for (int k = 0; k < fresh.count(); ++k) SetParent(fresh.num(k), fresh.number);
      SetParent(num, i == 0 ? fresh.number : node.number);
    }
    if (new_root != 0) return;

    Node parent = Load(node.parent());
    // The new node lies to the left of the split one, so its entry goes in right before that
    // one's.
    int j = IndexOfChild(parent, node.number);
    // Copied because the new node goes out of scope at the end of this pass, while its last key is
    // needed in the next.
    key_copy = std::string(fresh.last_key());
    num = fresh.number;
    i = j;
    node = parent;
    leaf = false;
  }
}

// An inner root with one child adds a level without separating anything, so the child takes its
// place. This repeats while the new root is also an inner node with one child; a leaf root is left
// alone however few entries it has.
void KeyFile::Impl::CollapseRoot() {
  for (int level = 0; header.tree_depth >= 2; ++level) {
    if (level > kMaxDepth) Corrupt();
    Node root = Load(header.root_node);
    if (root.count() != 1) return;
    Node child = Load(root.num(0));
    // A root has neither neighbours nor a parent; ReplaceKeyUpwards and Append recognise it by the
    // zero parent.
    child.set_next(0);
    child.set_prev(0);
    child.set_parent(0);
    Store(child);
    header.root_node = child.number;
    --header.tree_depth;
    dirty = true;
  }
}

// Removes entry i without merging or rebalancing: a node may shrink to one entry and stay. Only a
// node losing its last entry leaves the tree, and its entry in the parent is then removed by the
// same steps one level up.
void KeyFile::Impl::RemoveAt(Node node, int i, bool leaf) {
  for (int level = 0;; ++level) {
    if (level > header.tree_depth) Corrupt();
    if (node.count() > 1) {
      // Taken before the erase changes the count. If the last entry goes, the one before it
      // supplies the new key for the levels above.
      bool was_last = i == node.count() - 1;
      node.erase(i);
      Store(node);
      if (was_last) ReplaceKeyUpwards(node.number, node.parent(), node.last_key());
      if (!leaf && node.number == header.root_node) CollapseRoot();
      return;
    }
    // The root is never unlinked; it stays as an empty leaf so that the key still has a node to
    // search.
    if (node.number == header.root_node) {
      node.erase(i);
      Store(node);
      if (!leaf) {
        // Only a damaged tree has an inner root with one child whose subtree empties;
        // what is left is an empty key.
        header.tree_depth = 1;
        header.last_leaf = node.number;
      }
      header.first_entry_record = 0;
      header.last_entry_record = 0;
      return;
    }
    // Joins the two neighbours to each other, so that walks along the level skip the emptied node.
    if (node.prev() != 0) {
      Node left = Load(node.prev());
      left.set_next(node.next());
      Store(left);
    }
    if (node.next() != 0) {
      Node right = Load(node.next());
      right.set_prev(node.prev());
      Store(right);
    }
    // Read before clear_all, which wipes the links. The node's number is still needed after it, to
    // find the entry in the parent.
    std::uint32_t parent_number = node.parent();
    node.clear_all();
    Store(node);
    Node parent = Load(parent_number);
    i = IndexOfChild(parent, node.number);
    node = parent;
    leaf = false;
  }
}

// Checks the tree level by level, from the root down, building the list of each level's nodes from
// the children of the one above. That list gives the order in which the neighbour links must run.
std::vector<std::string> KeyFile::Impl::Verify() {
  std::vector<std::string> problems;
  auto problem = [&](std::string text) {
    // Caps the report, so that a badly damaged file does not produce an endless list.
    if (problems.size() < 50) problems.push_back(std::move(text));
  };
  auto name = [](std::uint32_t n) { return "node " + std::to_string(n); };
  const KeyHeader& h = header;
  // Without a usable root or depth there is nothing to walk, so these two checks end the run;
  // later mismatches are mostly collected.
  if (h.root_node == 0 || h.root_node > h.node_count) {
    problem("root node " + std::to_string(h.root_node) + " out of range");
    return problems;
  }
  if (h.tree_depth == 0 || h.tree_depth > kMaxDepth) {
    problem("absurd tree depth " + std::to_string(h.tree_depth));
    return problems;
  }
  if (h.node_capacity != capacity) problem("node capacity differs from the key length");

  std::unordered_set<std::uint32_t> seen{h.root_node};
  std::vector<Node> level_nodes;
  try {
    level_nodes.push_back(Load(h.root_node));
    Node root = level_nodes[0];
    if (root.parent() != 0 || root.next() != 0 || root.prev() != 0)
      problem("root has links or a parent");
    std::uint32_t entries = 0;
    for (int level = 0; level < h.tree_depth; ++level) {
      bool leaf_level = IsLeafLevel(level);
      // Links along the level, both ways.
      for (std::size_t k = 0; k < level_nodes.size(); ++k) {
        const Node& n = level_nodes[k];
        std::uint32_t want_prev = k == 0 ? 0 : level_nodes[k - 1].number;
        std::uint32_t want_next = k + 1 == level_nodes.size() ? 0 : level_nodes[k + 1].number;
        if (n.prev() != want_prev) problem(name(n.number) + ": wrong previous link");
        if (n.next() != want_next) problem(name(n.number) + ": wrong next link");
        // Only the root leaf of a key without entries may be empty, as RemoveAt unlinks any other
        // node that empties.
        bool may_be_empty = leaf_level && n.number == h.root_node && h.entry_count == 0;
        if (n.count() == 0 && !may_be_empty) problem(name(n.number) + ": no entries");
        for (std::size_t b = Node::kEntriesAt + n.count() * entry_length; b < kNodeSize; ++b) {
          if (n.raw[b] != 0) {
            problem(name(n.number) + ": bytes after the last entry are not zero");
            break;
          }
        }
      }
      if (leaf_level) {
        const KeyEntry* prev_entry = nullptr;
        KeyEntry last_seen;
        std::optional<KeyEntry> first;
        for (const Node& n : level_nodes) {
          for (int i = 0; i < n.count(); ++i) {
            KeyEntry e{std::string(n.key(i)), n.num(i)};
            // Equal counts as wrong too: a (value, record) pair may appear only once. prev_entry
            // points to last_seen, which holds the entry of the previous pass, across leaf borders
            // as well.
            if (prev_entry &&
                CompareEntries(prev_entry->value, prev_entry->record, e.value, e.record) >= 0)
              problem(name(n.number) + ": entries out of order");
            if (!first) first = e;
            last_seen = e;
            prev_entry = &last_seen;
            ++entries;
          }
        }
        if (entries != h.entry_count) problem("entry_count differs from the leaves");
        if (h.first_entry_record != (first ? first->record : 0))
          problem("first_entry_record differs from the first entry");
        if (h.last_entry_record != (first ? last_seen.record : 0))
          problem("last_entry_record differs from the last entry");
        if (h.last_leaf != level_nodes.back().number) problem("last_leaf is not the last leaf");
        break;
      }
      std::vector<Node> children;
      for (const Node& n : level_nodes) {
        for (int i = 0; i < n.count(); ++i) {
          std::uint32_t c = n.num(i);
          if (c == 0 || c > h.node_count) {
            problem(name(n.number) + ": child number out of range");
            return problems;
          }
          // Stopping at the first repeat keeps a looped tree from being expanded again and again,
          // so at most node_count nodes are ever collected.
          if (!seen.insert(c).second) {
            problem(name(c) + " is reached twice");
            return problems;
          }
          Node child = Load(c);
          if (child.parent() != n.number) problem(name(c) + ": wrong parent link");
          if (child.count() > 0 && child.last_key() != n.key(i))
            problem(name(n.number) + ": inner key differs from the child's last key");
          children.push_back(child);
        }
      }
      level_nodes = std::move(children);
    }
  } catch (const FatalError& e) {
    // Load throws on a node it cannot accept; here that becomes one more finding, added to those
    // already gathered.
    problem(std::string("unreadable node: ") + e.what());
  }
  return problems;
}

KeyFile::KeyFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

KeyFile::~KeyFile() {
  if (impl_ && impl_->file) {
    // Saves a header still dirty when the owner did not call Close. An exception leaving a
    // destructor would end the program.
    try {
      Close();
    } catch (...) {
      // A destructor cannot report; Close() is the place to see failures.
    }
  }
}

void KeyFile::CreateEmpty(FileSystem& fs, const std::string& host_path, const KeyDecl& key,
                          CriticalErrorHandler* prompt) {
  std::unique_ptr<File> file;
  IoStatus status = fs.Open(host_path, OpenMode::kCreate, &file);
  if (!status.ok()) throw FatalError(err::kInvalidFilename, "ERROR IN CREATE", status.dos_code);
  std::vector<std::uint8_t> bytes = EncodeKeyHeader(EmptyKeyHeader(key));
  // Open requires at least one node besides the header block, so even an empty key needs the
  // second, zero-filled block.
  bytes.resize(2 * kNodeSize, 0);
  WriteBytes(*file, fs.FullName(host_path), 0, bytes.data(), bytes.size(), prompt);
}

// Failures take two routes: conditions the caller can act on come back as codes, while a
// contradicting declaration or an impossible tree throws. *out is set only on success.
int KeyFile::Open(FileSystem& fs, const std::string& host_path, const KeyDecl& key, bool read_only,
                  CriticalErrorHandler* prompt, std::unique_ptr<KeyFile>* out) {
  auto impl = std::make_unique<Impl>();
  impl->fs = &fs;
  impl->host_path = host_path;
  impl->full_name = fs.FullName(host_path);
  impl->decl = key;
  impl->prompt = prompt;
  impl->read_only = read_only;
  impl->key_length = key.length;
  impl->entry_length = key.length + 4u;
  impl->capacity = NodeCapacity(key.length);

  IoStatus status = fs.Open(
      host_path, read_only ? OpenMode::kReadOnly : OpenMode::kReadWriteDenyWrite, &impl->file);
  if (!status.ok()) {
    // A missing key file is reported as one to rebuild; other failures keep their DOS code.
    return status.dos_code == err::kFileNotFound ? err::kKeyFileMustBeRebuilt : status.dos_code;
  }
  std::array<std::uint8_t, kKeyHeaderBytes> bytes{};
  if (ReadBytes(*impl->file, impl->full_name, 0, bytes.data(), bytes.size(), prompt) !=
      bytes.size()) {
    return err::kInvalidKeyFile;
  }
  KeyHeader& h = impl->header;
  h = DecodeKeyHeader(bytes.data());
  if (h.entry_length != impl->entry_length) return err::kDataFileMismatch;
  // Only these three flags are compared; a difference in any other bit does not stop the open.
  constexpr std::uint8_t kFlagBits = kKeyDuplicates | kKeyCaseInsensitive | kKeyBlanksStored;
  if ((h.key_flags & kFlagBits) != (key.flags & kFlagBits)) {
    throw FatalError(err::kInvalidKeyDeclaration, impl->full_name);
  }

  // The header must describe a tree this file can hold before any node is trusted.
  std::uint64_t size = 0;
  // The file must hold the header block plus all nodes: 3 nodes need 4 blocks, or 2048 bytes.
  // Adding 1 in 64 bits keeps a huge count from wrapping to a small one. Depth cannot exceed
  // node_count, since each level has at least one node.
  bool sound = impl->file->Size(&size).ok() && h.node_capacity == impl->capacity &&
               impl->capacity >= 2 && h.node_count >= 1 &&
               std::uint64_t{h.node_count} + 1 <= size / kNodeSize && h.root_node >= 1 &&
               h.root_node <= h.node_count && h.last_leaf >= 1 && h.last_leaf <= h.node_count &&
               h.tree_depth >= 1 && h.tree_depth <= kMaxDepth && h.tree_depth <= h.node_count;
  if (!sound) impl->Corrupt();
  impl->nodes.Attach(*impl->file, impl->full_name, prompt, impl->entry_length, impl->capacity);
  // The result is dropped on purpose: loading the root now makes an unreadable one fail here and
  // not at the first search.
  impl->Load(h.root_node);
  out->reset(new KeyFile(std::move(impl)));
  return err::kOk;
}

const KeyDecl& KeyFile::decl() const { return impl_->decl; }
const KeyHeader& KeyFile::header() const { return impl_->header; }
const std::string& KeyFile::full_name() const { return impl_->full_name; }
bool KeyFile::header_dirty() const { return impl_->dirty; }

void KeyFile::WriteHeader() {
  if (!impl_->dirty || impl_->read_only || !impl_->file) return;
  std::vector<std::uint8_t> block = EncodeKeyHeader(impl_->header);
  WriteBytes(*impl_->file, impl_->full_name, 0, block.data(), block.size(), impl_->prompt);
  // Reached only if the write did not throw, so after a failure the header stays dirty and can be
  // written again.
  impl_->dirty = false;
}

void KeyFile::Close() {
  if (!impl_->file) return;
  WriteHeader();
  // Ends the walk and the cached first and last entries, so nothing remembered from the open file
  // answers later calls.
  impl_->Changed();
  impl_->file.reset();
  impl_->nodes.Detach();
}

// Searches with the record number, which keeps equal values ordered by record. The pair must not
// be in the key yet: a second copy would land next to the first, which Verify reports as out of
// order.
void KeyFile::Add(std::string_view value, std::uint32_t record) {
  Impl& k = *impl_;
  if (!k.file) k.Corrupt();
  k.CheckValue(value);
  if (!(k.decl.flags & kKeyBlanksStored) && IsBlankValue(value)) return;
  Position pos = k.Search(value, record);
  // Noted before the count goes up, because the first entry of an empty key is also its last.
  bool empty = k.header.entry_count == 0;
  if (pos.past_end) {
    k.Append(value, record);
    k.header.last_entry_record = record;
    if (empty) k.header.first_entry_record = record;
  } else {
    Node leaf = k.Load(pos.leaf);
    // Index 0 of the leftmost leaf means the new entry precedes all others. The last entry cannot
    // change on this path, since an existing one follows the new.
    if (pos.index == 0 && leaf.prev() == 0) k.header.first_entry_record = record;
    k.InsertAt(leaf, pos.index, record, value, /*leaf=*/true);
  }
  ++k.header.entry_count;
  k.dirty = true;
  // The header was altered after the last Store, so the generation has to move once more.
  k.Changed();
}

void KeyFile::Remove(std::string_view value, std::uint32_t record) {
  Impl& k = *impl_;
  if (!k.file) k.Corrupt();
  k.CheckValue(value);
  if (!(k.decl.flags & kKeyBlanksStored) && IsBlankValue(value)) return;
  Position pos = k.Locate(value, record);
  if (!k.IsExact(pos, value, record)) {
    throw FatalError(err::kKeyFileMustBeRebuilt, k.full_name);
  }
  Node leaf = k.Load(pos.leaf);
  int i = pos.index;
  KeyHeader& h = k.header;
  if (h.entry_count > 0) --h.entry_count;
  // The header's first and last records are worked out before the removal, while the neighbours
  // can still be reached through this leaf's links.
  if (leaf.next() == 0 && i == leaf.count() - 1) {
    if (i > 0) {
      h.last_entry_record = leaf.num(i - 1);
    } else {
      // The leaf's only entry is going, so the new last entry is in a leaf to the left. If there
      // is none the key becomes empty and the record is 0.
      std::optional<KeyEntry> before = k.EntryBefore({leaf.number, 0, false});
      h.last_entry_record = before ? before->record : 0;
    }
  }
  if (leaf.prev() == 0 && i == 0) {
    if (i + 1 < leaf.count()) {
      h.first_entry_record = leaf.num(i + 1);
    } else {
      std::optional<KeyEntry> after =
          leaf.next() ? k.EntryAtOrAfter({leaf.next(), 0, false}) : std::nullopt;
      h.first_entry_record = after ? after->record : 0;
    }
  }
  // The root leaf stays the last leaf when it empties: an empty key has last_leaf = root.
  if (leaf.number == h.last_leaf && leaf.count() == 1 && leaf.prev() != 0) {
    h.last_leaf = leaf.prev();
  }
  k.dirty = true;
  k.RemoveAt(leaf, i, /*leaf=*/true);
  k.Changed();
}

std::optional<KeyEntry> KeyFile::First() { return impl_->First(); }

std::optional<KeyEntry> KeyFile::Last() { return impl_->Last(); }

std::optional<KeyEntry> KeyFile::LowerBound(std::string_view value,
                                            std::optional<std::uint32_t> record) {
  Impl& k = *impl_;
  k.CheckValue(value);
  Position pos = k.Search(value, record);
  if (pos.past_end) return std::nullopt;
  // Leaves the walk on the result, so a following StepForward or StepBack needs no search.
  return k.EntryAtOrAfter(pos);
}

std::optional<KeyEntry> KeyFile::After(std::string_view value, std::uint32_t record) {
  KeyEntry entry{std::string(value), record};
  if (!StepForward(entry)) return std::nullopt;
  return entry;
}

std::optional<KeyEntry> KeyFile::Before(std::string_view value, std::uint32_t record) {
  KeyEntry entry{std::string(value), record};
  if (!StepBack(entry)) return std::nullopt;
  return entry;
}

bool KeyFile::StepForward(KeyEntry& entry) {
  Impl& k = *impl_;
  k.CheckValue(entry.value);
  Position pos;
  if (k.WalkIsAt(entry.value, entry.record)) {
    pos = {k.walk_leaf.number, k.walk_index + 1, false};
  } else {
    pos = k.Search(entry.value, entry.record);
    if (pos.past_end) return false;
    // If the entry still exists, step over it. If it was removed, Search already stands on its
    // successor: with A and C left, stepping on from a removed B finds C, and adding 1 would skip
    // it.
    if (k.IsExact(pos, entry.value, entry.record)) ++pos.index;
  }
  if (!k.WalkForward(pos)) return false;
  k.CopyWalkEntry(entry);
  return true;
}

bool KeyFile::StepBack(KeyEntry& entry) {
  Impl& k = *impl_;
  k.CheckValue(entry.value);
  Position pos;
  if (k.WalkIsAt(entry.value, entry.record)) {
    // No adjustment is needed as in StepForward: whether this position is the entry itself or its
    // successor, the wanted one lies just before it.
    pos = {k.walk_leaf.number, k.walk_index, false};
  } else {
    pos = k.Search(entry.value, entry.record);
    // Everything in the key sorts before the given entry, so the one before it is the last.
    if (pos.past_end) {
      std::optional<KeyEntry> last = k.Last();
      if (!last) return false;
      entry = std::move(*last);
      return true;
    }
  }
  if (!k.WalkBackward(pos)) return false;
  k.CopyWalkEntry(entry);
  return true;
}

bool KeyFile::IsFirst(const KeyEntry& entry) {
  Impl& k = *impl_;
  // Looked up again only after a change, so asking at every step of a walk costs one comparison.
  // An empty key compares unequal to any entry.
  if (k.first_generation != k.generation) {
    k.first_entry = k.Aside([&k] { return k.First(); });
    k.first_generation = k.generation;
  }
  return k.first_entry == entry;
}

bool KeyFile::IsLast(const KeyEntry& entry) {
  Impl& k = *impl_;
  if (k.last_generation != k.generation) {
    k.last_entry = k.Aside([&k] { return k.Last(); });
    k.last_generation = k.generation;
  }
  return k.last_entry == entry;
}

bool KeyFile::HasValueOtherThan(std::string_view value, std::uint32_t except_record) {
  Impl& k = *impl_;
  k.CheckValue(value);
  // Without a record number the search lands on the first of the equal values, so the loop sees
  // the whole run, even across leaves.
  Position pos = k.Search(value, std::nullopt);
  if (pos.past_end) return false;
  // Each node accounts for at most capacity entries plus one hop to the next, so 10 nodes of
  // capacity 20 allow 210 steps. The product is formed in 64 bits, and the bound ends the loop on
  // a cyclic chain.
  const std::uint64_t limit = std::uint64_t{k.header.node_count} * (k.capacity + 1);
  for (std::uint64_t steps = 0; steps <= limit; ++steps) {
    Node leaf = k.Load(pos.leaf);
    if (pos.index >= leaf.count()) {
      if (leaf.next() == 0) return false;
      pos = {leaf.next(), 0, false};
      continue;
    }
    if (leaf.key(pos.index) != value) return false;
    if (leaf.num(pos.index) != except_record) return true;
    ++pos.index;
  }
  return false;
}

void KeyFile::SetCacheNodes(std::size_t nodes) { impl_->nodes.SetLimit(nodes); }

std::vector<std::string> KeyFile::Verify() { return impl_->Verify(); }

// Works on its own copies of the leaves, so the walk is not moved.
std::vector<KeyEntry> KeyFile::AllEntries() {
  Impl& k = *impl_;
  std::vector<KeyEntry> entries;
  std::uint32_t number = k.LeftmostLeaf();
  for (std::uint32_t steps = 0; number != 0; ++steps) {
    if (steps >= k.header.node_count) k.Corrupt();
    Node leaf = k.Load(number);
    for (int i = 0; i < leaf.count(); ++i) {
      entries.push_back({std::string(leaf.key(i)), leaf.num(i)});
    }
    number = leaf.next();
  }
  return entries;
}

}  // namespace veska::storage
