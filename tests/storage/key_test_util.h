// Helpers for the key file tests: a per-test temporary directory and a reader of raw
// key file blocks, so that tests check the bytes other programs will see.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/coding.h"
#include "storage/keyfile.h"

namespace veska::storage::testing_keys {

// One node as ReadNode decodes it. The all_zero flag covers the whole node, count and links
// included; both flags also stay true when the node lies beyond the file.
struct RawNode {
  std::uint32_t next = 0, prev = 0, parent = 0;
  std::vector<KeyEntry> entries;  // record = record number or child node
  bool tail_zero = true;          // the bytes after the last entry are 0
  bool all_zero = true;
};

class KeyDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps parallel test runs apart and the counter keeps the tests of one
    // process apart, so no test sees another's files.
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("veska-keys-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // A file that cannot be opened reads as empty, which ReadHeader turns into a default header.
  static std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  static KeyHeader ReadHeader(const std::string& path) {
    std::vector<std::uint8_t> b = ReadAll(path);
    KeyHeader h;
    // The last field decoded, the tree depth, takes bytes 33 and 34, hence the minimum of 35.
    // Bytes 24 to 27 are not decoded.
    if (b.size() < 35) return h;
    h.root_node = Get32(&b[0]);
    h.entry_count = Get32(&b[4]);
    h.node_count = Get32(&b[8]);
    h.last_leaf = Get32(&b[12]);
    h.last_entry_record = Get32(&b[16]);
    h.first_entry_record = Get32(&b[20]);
    h.key_flags = b[28];
    h.node_capacity = b[29];
    h.component_count = b[30];
    h.entry_length = Get16(&b[31]);
    h.tree_depth = Get16(&b[33]);
    return h;
  }

  static RawNode ReadNode(const std::string& path, std::uint32_t number, std::size_t entry_length) {
    std::vector<std::uint8_t> b = ReadAll(path);
    RawNode node;
    // Nodes are numbered in blocks from the start of the file, so block 0 is the one ReadHeader
    // decodes.
    std::size_t base = number * kNodeSize;
    if (b.size() < base + kNodeSize) {
      ADD_FAILURE() << "node " << number << " lies beyond the file";
      return node;
    }
    const std::uint8_t* p = &b[base];
    node.next = Get32(p + 1);
    node.prev = Get32(p + 5);
    node.parent = Get32(p + 9);
    for (int i = 0; i < p[0]; ++i) {
      // An entry is a 4-byte number followed by the value, and entry_length counts both, so it
      // must be at least 4. With a length of 9, the entry for i = 1 starts at 13 + 9 = 22 and its
      // value takes bytes 26 to 30.
      const std::uint8_t* e = p + 13 + i * entry_length;
      node.entries.push_back(
          {std::string(reinterpret_cast<const char*>(e) + 4, entry_length - 4), Get32(e)});
    }
    // Three entries of 9 bytes end at byte 39, so the tail starts at 40.
    for (std::size_t k = 13 + p[0] * entry_length; k < kNodeSize; ++k) {
      if (p[k] != 0) node.tail_zero = false;
    }
    for (std::size_t k = 0; k < kNodeSize; ++k) {
      if (p[k] != 0) node.all_zero = false;
    }
    return node;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace veska::storage::testing_keys
