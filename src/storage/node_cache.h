// The nodes of one key file, read and written through a cache of the most recently used
// ones. The root is never evicted: the cache holds up to `limit` nodes besides it. A node
// number outside 1..node_count, a short read or a count beyond the node capacity throws
// FatalError 38 naming the key file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

#include "platform/critical_error.h"
#include "platform/file_system.h"
#include "storage/key_node_format.h"

namespace veska::storage {

class NodeCache {
 public:
  // `header` is the key file's own, read at every call for the node count and the root.
  NodeCache(const KeyHeader& header, std::size_t limit) : header_(header), limit_(limit) {}
  NodeCache(const NodeCache&) = delete;
  NodeCache& operator=(const NodeCache&) = delete;

  // Reads and writes the nodes of `file` (called `name` in errors) from now on.
  void Attach(File& file, std::string name, CriticalErrorHandler* prompt, std::size_t entry_length,
              int capacity);
  // Forgets the file and every node held.
  void Detach();

  KeyNode Load(std::uint32_t number);
  // Writes the node at once and keeps it.
  void Store(const KeyNode& node);
  // Throws unless `number` is a node of the file.
  void CheckNumber(std::uint32_t number) const;
  // Bounds the nodes held besides the root (0: the root only), evicting at once.
  void SetLimit(std::size_t nodes);

 private:
  [[noreturn]] void Corrupt() const;
  void Remember(const KeyNode& node);
  void Evict();

  const KeyHeader& header_;
  File* file_ = nullptr;
  std::string name_;
  CriticalErrorHandler* prompt_ = nullptr;
  std::size_t entry_length_ = 0;
  int capacity_ = 0;
  // Most recently used first.
  std::list<KeyNode> lru_;
  std::unordered_map<std::uint32_t, std::list<KeyNode>::iterator> cached_;
  std::size_t limit_;
};

}  // namespace veska::storage
