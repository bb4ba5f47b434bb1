// Rebuilding key files from the records of their data file: the (value, record) pairs
// are sorted (in memory within a budget, else in sorted runs on a scratch file that are
// merged) and written as a densely packed tree, root node 1, leaves last. Duplicate
// values of a key without duplicates are kept in the key and listed in the text report.
// Keys whose pairs fit in the budget together are collected in one pass over the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/critical_error.h"
#include "platform/file_system.h"
#include "storage/records.h"

namespace veska::storage {

// Receives one live record: its number and its plain (deciphered) record data.
using RecordVisitor = std::function<void(std::uint32_t record, std::span<const std::uint8_t> data)>;
// Calls the visitor for every live record of the data file, in record order.
using RecordSource = std::function<void(const RecordVisitor&)>;

inline constexpr std::size_t kDefaultBuildMemory = std::size_t{8} << 20;

// The duplicates report of one rebuild (all keys of a data file). The text file is
// created, replacing an older one, only when the first duplicate turns up; a rebuild
// without duplicates leaves any existing report alone.
class DuplicatesReport {
 public:
  DuplicatesReport(FileSystem& fs, std::string host_path, CriticalErrorHandler* prompt);
  ~DuplicatesReport();
  DuplicatesReport(const DuplicatesReport&) = delete;
  DuplicatesReport& operator=(const DuplicatesReport&) = delete;

  // The key whose duplicates follow; its heading is written with its first run.
  void BeginKey(std::string key_full_name);
  // A new run of equal values: the first record of the run and the second one.
  void StartRun(std::uint32_t first_record, std::uint32_t second_record);
  // A further record of the current run.
  void AddToRun(std::uint32_t record);
  // Closes the report file (when one was created).
  void Close();

  bool any() const { return file_ != nullptr || created_; }

 private:
  void Write(const std::string& text);

  FileSystem& fs_;
  std::string host_path_;
  CriticalErrorHandler* prompt_;
  std::unique_ptr<File> file_;
  bool created_ = false;
  std::uint64_t offset_ = 0;
  std::string key_name_;
  bool key_heading_written_ = true;
  int keys_reported_ = 0;
};

// One key file to rebuild.
struct KeyTarget {
  const KeyDecl* key;
  std::string host_path;
};

// Recreates the key files of `targets` from `source`, key after key in the order given
// (the order of their reports). `source` visits at most `record_bound` records. Keys next
// to each other whose pairs fit in `memory_budget` together, counting `record_bound` pairs
// for each, share one pass over `source`; a key that may not fit alone is built on its
// own exactly as BuildKey() builds it, spilling sorted runs to `scratch_host_path`. So the
// files written are those of one BuildKey() call per key. Returns true when a key without
// duplicates got duplicate values. Failures throw FatalError as BuildKey() does; a pass
// shared by several keys that visits more than `record_bound` records throws 36.
bool BuildKeys(FileSystem& fs, std::span<const KeyTarget> targets, const RecordSource& source,
               std::uint64_t record_bound, const std::string& scratch_host_path,
               DuplicatesReport& report, CriticalErrorHandler* prompt,
               std::size_t memory_budget = kDefaultBuildMemory);

// Recreates the key file at `key_host_path` from `source`. `scratch_host_path` is the
// scratch file for sorted runs, used only when the pairs exceed `memory_budget` bytes and
// deleted afterwards. Returns true when a key without duplicates got duplicate values
// (they are in the key and in `report`). Failures throw FatalError: host errors with the
// DOS code, no memory with 8; the subject is the key file's full name.
bool BuildKey(FileSystem& fs, const std::string& key_host_path, const KeyDecl& key,
              const RecordSource& source, const std::string& scratch_host_path,
              DuplicatesReport& report, CriticalErrorHandler* prompt,
              std::size_t memory_budget = kDefaultBuildMemory);

}  // namespace veska::storage
