// The on-disk format of a key file, shared by the key file itself and the bulk builder.
// Block 0 holds the header; every further 512-byte block, numbered from 1, is one node
// of the B+-tree: a count byte, the next, previous and parent node numbers, then `count`
// entries of (record number or child node number, key value), all integers little-endian.
// The bytes after the last entry are zero.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "storage/coding.h"
#include "storage/records.h"

namespace veska::storage {

inline constexpr std::size_t kNodeSize = 512;
// The bytes of block 0 that the header occupies; the rest of the block is zero.
inline constexpr std::size_t kKeyHeaderBytes = 35;

struct KeyHeader {
  std::uint32_t root_node = 1;
  std::uint32_t entry_count = 0;
  std::uint32_t node_count = 1;
  std::uint32_t last_leaf = 1;
  std::uint32_t last_entry_record = 0;
  std::uint32_t first_entry_record = 0;
  std::uint8_t key_flags = 0;
  std::uint8_t node_capacity = 0;
  std::uint8_t component_count = 1;
  std::uint16_t entry_length = 0;
  std::uint16_t tree_depth = 1;
};

// The node capacity for a key length: floor(499 / (L + 4)).
std::uint8_t NodeCapacity(int key_length);
// Encodes block 0 / a fresh empty key file (1024 bytes) for a key.
std::vector<std::uint8_t> EncodeKeyHeader(const KeyHeader& header);
// Decodes the first kKeyHeaderBytes of block 0.
KeyHeader DecodeKeyHeader(const std::uint8_t* block);
KeyHeader EmptyKeyHeader(const KeyDecl& key);

// One entry at `at`: the record (or child node) number, then the key value.
inline void PutEntry(std::uint8_t* at, std::uint32_t number, std::string_view key) {
  Put32(at, number);
  std::memcpy(at + 4, key.data(), key.size());
}
inline std::uint32_t EntryNumber(const std::uint8_t* at) { return Get32(at); }
inline std::string_view EntryKey(const std::uint8_t* at, std::size_t entry_length) {
  return {reinterpret_cast<const char*>(at) + 4, entry_length - 4};
}

// A node exactly as it lies on disk; the entries are read and shifted in place, so the
// bytes after the last entry stay zero as long as every change goes through these helpers.
struct KeyNode {
  static constexpr std::size_t kCountAt = 0;
  static constexpr std::size_t kNextAt = 1;
  static constexpr std::size_t kPrevAt = 5;
  static constexpr std::size_t kParentAt = 9;
  static constexpr std::size_t kEntriesAt = 13;

  std::uint32_t number = 0;
  std::size_t entry_length = 0;
  std::array<std::uint8_t, kNodeSize> raw{};

  int count() const { return raw[kCountAt]; }
  void set_count(int n) { raw[kCountAt] = static_cast<std::uint8_t>(n); }
  std::uint32_t next() const { return Get32(&raw[kNextAt]); }
  std::uint32_t prev() const { return Get32(&raw[kPrevAt]); }
  std::uint32_t parent() const { return Get32(&raw[kParentAt]); }
  void set_next(std::uint32_t v) { Put32(&raw[kNextAt], v); }
  void set_prev(std::uint32_t v) { Put32(&raw[kPrevAt], v); }
  void set_parent(std::uint32_t v) { Put32(&raw[kParentAt], v); }

  std::uint8_t* entry(int i) { return raw.data() + kEntriesAt + i * entry_length; }
  const std::uint8_t* entry(int i) const { return raw.data() + kEntriesAt + i * entry_length; }
  std::uint32_t num(int i) const { return EntryNumber(entry(i)); }
  std::string_view key(int i) const { return EntryKey(entry(i), entry_length); }
  std::string_view last_key() const { return key(count() - 1); }
  void set_entry(int i, std::uint32_t n, std::string_view k) {
    PutEntry(entry(i), n, k.substr(0, entry_length - 4));
  }
  void set_key(int i, std::string_view k) { std::memcpy(entry(i) + 4, k.data(), entry_length - 4); }
  void insert(int i, std::uint32_t n, std::string_view k) {
    std::memmove(entry(i + 1), entry(i), (count() - i) * entry_length);
    set_entry(i, n, k);
    set_count(count() + 1);
  }
  void append(std::uint32_t n, std::string_view k) { insert(count(), n, k); }
  // Drops `k` entries starting at i and zeroes the freed tail.
  void erase(int i, int k = 1) {
    int c = count();
    std::memmove(entry(i), entry(i + k), (c - i - k) * entry_length);
    std::memset(entry(c - k), 0, k * entry_length);
    set_count(c - k);
  }
  void clear_all() { raw.fill(0); }
};

}  // namespace veska::storage
