/*
 * Serves key file nodes from a recency list and a map from node number to list position, kept in
 * step. Load answers from memory or reads the file, Store writes the file first, and a node read
 * or written goes through Remember to the front before Evict trims the tail. Attach must come
 * before either.
 */
#include "storage/node_cache.h"

#include <iterator>
#include <utility>

#include "storage/block_io.h"
#include "storage/errors.h"

namespace veska::storage {

void NodeCache::Attach(File& file, std::string name, CriticalErrorHandler* prompt,
                       std::size_t entry_length, int capacity) {
  file_ = &file;
  name_ = std::move(name);
  prompt_ = prompt;
  entry_length_ = entry_length;
  capacity_ = capacity;
}

void NodeCache::Detach() {
  file_ = nullptr;
  lru_.clear();
  cached_.clear();
}

void NodeCache::Corrupt() const { throw FatalError(err::kInvalidKeyFile, name_); }

void NodeCache::CheckNumber(std::uint32_t number) const {
  if (number == 0 || number > header_.node_count) Corrupt();
}

KeyNode NodeCache::Load(std::uint32_t number) {
  CheckNumber(number);
  auto it = cached_.find(number);
  if (it != cached_.end()) {
    lru_.splice(lru_.begin(), lru_, it->second);
    return *it->second;
  }
  KeyNode node;
  node.number = number;
  node.entry_length = entry_length_;
  std::size_t got = ReadBytes(*file_, name_, std::uint64_t{number} * kNodeSize, node.raw.data(),
                              kNodeSize, prompt_);
  if (got != kNodeSize || node.count() > capacity_) Corrupt();
  // The local copy is what Load returns, because Remember may drop the node at once: with limit 0
  // and the root held, Evict erases this one.
  Remember(node);
  return node;
}

void NodeCache::Store(const KeyNode& node) {
  CheckNumber(node.number);
  WriteBytes(*file_, name_, std::uint64_t{node.number} * kNodeSize, node.raw.data(), kNodeSize,
             prompt_);
  Remember(node);
}

void NodeCache::SetLimit(std::size_t nodes) {
  limit_ = nodes;
  Evict();
}

void NodeCache::Remember(const KeyNode& node) {
  auto it = cached_.find(node.number);
  if (it != cached_.end()) {
    *it->second = node;
    lru_.splice(lru_.begin(), lru_, it->second);
    return;
  }
  lru_.push_front(node);
  cached_[node.number] = lru_.begin();
  Evict();
}

void NodeCache::Evict() {
  while (cached_.size() > limit_ + 1) {
    auto victim = std::prev(lru_.end());
    // At least two nodes are held here, so moving the root to the front leaves another node as the
    // tail to erase.
    if (victim->number == header_.root_node) {
      lru_.splice(lru_.begin(), lru_, victim);
      victim = std::prev(lru_.end());
    }
    cached_.erase(victim->number);
    lru_.erase(victim);
  }
}

}  // namespace veska::storage
