// One key file: a B+-tree of 512-byte nodes listing (record number, key value) pairs of
// a data file in key order. The update algorithms (append path, move to the left
// neighbour, split placing the new node on the left, root growth, unlinking and root
// collapse) are part of the file format: other programs rely on the exact nodes.
//
// Every node change is written at once. The header (block 0) is written by
// WriteHeader(), which the file layer calls after each complete operation and at close.
//
// Walking the key in order (StepForward/StepBack) keeps the leaf of the last result in
// memory and steps along it and its chain links without a search, for as long as nothing
// in the key has changed; any Add or Remove makes the next step search from the root.
// Damaged or hostile files never crash or hang: node numbers out of range, counts
// beyond capacity, or link cycles throw FatalError 38 naming the key file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/critical_error.h"
#include "platform/file_system.h"
#include "storage/key_node_format.h"
#include "storage/records.h"

namespace veska::storage {

// Nodes a key keeps in memory besides its root unless told otherwise (1 MiB).
inline constexpr std::size_t kKeyCacheDefaultNodes = 2048;

struct KeyEntry {
  std::string value;  // L bytes
  std::uint32_t record = 0;
  friend bool operator==(const KeyEntry&, const KeyEntry&) = default;
};

// Orders by value (unsigned bytes), then record number.
int CompareEntries(std::string_view value_a, std::uint32_t record_a, std::string_view value_b,
                   std::uint32_t record_b);

class KeyFile {
 public:
  // Creates (or replaces) an empty key file of exactly 1024 bytes. Throws FatalError on
  // host failure (subject: the full name, or "ERROR IN CREATE").
  static void CreateEmpty(FileSystem& fs, const std::string& host_path, const KeyDecl& key,
                          CriticalErrorHandler* prompt);

  // Opens a key file. Returns 0 and sets *out; or returns 46 (missing), 38 (short
  // header), 27 (entry length differs) or the DOS code of a failing open. Throws
  // FatalError 42 when the header flags differ from the declaration and 38 when the root
  // cannot be read.
  static int Open(FileSystem& fs, const std::string& host_path, const KeyDecl& key, bool read_only,
                  CriticalErrorHandler* prompt, std::unique_ptr<KeyFile>* out);

  ~KeyFile();
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;

  const KeyDecl& decl() const;
  const KeyHeader& header() const;
  const std::string& full_name() const;
  bool header_dirty() const;

  // Writes block 0 from the in-memory header (no-op when unchanged or read-only).
  void WriteHeader();
  // Writes the header and closes the file.
  void Close();

  // Adds (value, record); a blank value is ignored when blanks are not stored.
  void Add(std::string_view value, std::uint32_t record);
  // Removes exactly (value, record); a missing entry throws FatalError 46.
  void Remove(std::string_view value, std::uint32_t record);

  // Navigation. Each returns the entry found or nullopt.
  std::optional<KeyEntry> First();
  std::optional<KeyEntry> Last();
  // The first entry >= (value, record); with no record, the first entry >= value.
  std::optional<KeyEntry> LowerBound(std::string_view value,
                                     std::optional<std::uint32_t> record = std::nullopt);
  // The entry right after / before (value, record), which need not exist any more.
  std::optional<KeyEntry> After(std::string_view value, std::uint32_t record);
  std::optional<KeyEntry> Before(std::string_view value, std::uint32_t record);
  // The same, moving `entry` itself to the entry after / before it (its storage is reused,
  // so a walk allocates nothing). Returns false, leaving `entry` alone, when there is none.
  bool StepForward(KeyEntry& entry);
  bool StepBack(KeyEntry& entry);
  // Whether `entry` is the first / last entry of the key (as First() / Last() would say,
  // without moving the walk).
  bool IsFirst(const KeyEntry& entry);
  bool IsLast(const KeyEntry& entry);
  // True when some entry has exactly this value with a record number other than `except`.
  bool HasValueOtherThan(std::string_view value, std::uint32_t except_record);

  // Bounds the number of nodes held in memory besides the root (0: root only).
  void SetCacheNodes(std::size_t nodes);

  // Full structural check: links, order, inner keys, parent links, counts, depth, header.
  // Returns a description of each problem (empty when sound). Never loops forever.
  std::vector<std::string> Verify();
  // All entries in key order (walks the leaf chain; bounded by node_count).
  std::vector<KeyEntry> AllEntries();

 private:
  struct Impl;
  explicit KeyFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace veska::storage
