// The file operations the procedures perform on the two data files (OPEN, CREATE,
// BUILD, SET, NEXT, PREVIOUS, SKIP, GET, ADD, PUT, DELETE, DUPLICATE, POINTER, RECORDS,
// EOF, BOF, CACHE, FREE, CLOSE), each working on its file's one record buffer and
// leaving the program-wide error code. Failures nothing can repair throw FatalError.
//
// Crash safety. Every ADD, PUT, DELETE, BUILD and CREATE is bracketed by an "update in
// flight" marker in a small sidecar file beside the data file, named like it with the
// extension ".UPD" (DAT\PHRASE.UPD): '1' from before the operation's first write until
// after its last one (the data header and every key header are written before it is
// cleared), '0' otherwise (only the first byte counts); a set marker is followed by the
// u32 number of the slot the operation writes, whose checksum the repair takes anew. OPEN of a file
// whose marker is set repairs the data header from the slots (counts, free chain, first and last
// live record) and returns 46, so start-up rebuilds the keys; BUILD clears the marker when it is
// done. A process killed at any moment therefore loses at most the operation in flight, and the
// next start never opens keys that disagree with the records.
//
// Typical use (keys are numbered from 1 in declaration order):
//
//   Engine engine(HostFileSystem(), clock, &prompt, owner);   // in the working directory
//   engine.PHRASE.OPEN();                                     // 46 -> BUILD(), 2 -> CREATE()
//   engine.PHRASE.SET(kPhrKL);
//   while (engine.PHRASE.NEXT() == 0) { ... engine.PHR.NUMBER() ... }
//   engine.PHR.Clear(); AssignText(engine.PHR.NUMBER(), "00042"); engine.PHRASE.ADD();
//   engine.CloseAll();                                        // at the end of the program
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/critical_error.h"
#include "platform/file_system.h"
#include "storage/datafile.h"
#include "storage/errors.h"
#include "storage/keyfile.h"
#include "storage/records.h"

namespace veska::storage {

// Checks a DOS file name as OPEN and CREATE take it: trailing spaces stripped, ".DAT"
// added when there is no extension. Returns 0 and the upper-cased name, 45 for a name
// that is no valid DOS path, or 66 for an extension reserved for the engine's own files
// (.MEM, .M00, .LOG, .T00, .K or .I followed by a digit and a digit 1-9).
int CheckDosName(std::string_view name, std::string* normalized);

class Engine;

class DataFileOps {
 public:
  DataFileOps(Engine& engine, const FileDecl& decl, std::span<std::uint8_t> buffer);
  ~DataFileOps();
  DataFileOps(const DataFileOps&) = delete;
  DataFileOps& operator=(const DataFileOps&) = delete;

  const FileDecl& decl() const { return decl_; }
  std::span<std::uint8_t> buffer() { return buffer_; }
  void ClearBuffer();      // spaces
  void ClearBufferHigh();  // 0xFF bytes
  void ClearBufferLow();   // 0 bytes
  bool is_open() const { return data_ != nullptr; }
  bool read_only() const { return data_ && data_->read_only(); }
  // The declared name for a closed file, else its full name.
  std::string Name() const;

  int OPEN();
  int CREATE();
  int BUILD();
  int CLOSE();

  void SET(int key);
  void SET_AT(int key);
  void SET_AT(int key, std::uint32_t ptr);
  int NEXT();
  int PREVIOUS();
  void SKIP(std::int32_t count);
  int GET(std::uint32_t ptr);
  int GET_BY_KEY(int key);
  int ADD();
  int PUT();
  int DELETE();
  bool DUPLICATE(int key);
  std::uint32_t POINTER() const;
  std::uint32_t RECORDS();
  bool EOF_() const;
  bool BOF_() const;
  void CACHE(int key, double share);
  void FREE(int key);

  // The open data file and key files, for checks and tests (nullptr when closed).
  DataFile* data_file() { return data_.get(); }
  KeyFile* key_file(int key) {
    return is_open() ? keys_[static_cast<std::size_t>(key - 1)].get() : nullptr;
  }
  // The full name of the file (the data file or one of its key files) that the last
  // failing OPEN could not open; empty after a successful one.
  const std::string& failed_file() const { return failed_file_; }
  // Why an open file is read-only (the host's answer to the open for writing).
  IoStatus read_only_cause() const { return data_ ? data_->read_only_cause() : IoStatus{}; }

  // Salvages the data file and makes its key files anew, whatever state they are in
  // (missing, unreadable header, wrong length): the counts, free chain and first/last
  // live records are taken from the slots, a partial last slot is cut off, the slot
  // checksums are made anew when they did not belong to the file, then BUILD runs. The
  // file must be closed and is open afterwards. Returns what BUILD returns (0 or 40);
  // `repair` receives what was changed. A damaged header is made anew from the
  // declaration when the descriptors after it are intact (DataFile::Open); stops like
  // BUILD, and with 36 or 47 when they are not or the owner string differs.
  int SALVAGE(DataFile::Repair* repair, DataFile::SumsState* sums);

  // Full names of this file's open data and key files.
  std::vector<std::string> OpenFileNames() const;
  // Host paths of the data file and of its marker, below the engine's base directory.
  std::string HostPathOf(std::string_view dos_name) const;

 private:
  struct Sequence {
    int key = 0;  // 1-based; 0 before the first SET
    bool unpositioned = true;
    std::optional<KeyEntry> position;
    bool next_takes_position = false;
    bool previous_takes_position = false;
    bool end = false;
    bool start = false;
  };

  int Begin(int code) const;
  int OpenFiles(bool with_keys, bool* keys_must_be_rebuilt);
  void EnsureOpen(const char* subject);
  void RequireOpen(const char* subject) const;
  KeyFile& Key(int key, const char* subject);
  std::vector<std::string> KeyValues() const;
  bool ReadInto(std::uint32_t record);
  bool ReadEntry(KeyFile& key, std::uint32_t record);
  void ForgetFiles();
  // The slot named by a set marker (0: none), or nullopt when the marker is clear.
  std::optional<std::uint32_t> MarkerSet();
  void SetMarker(bool in_flight, std::uint32_t slot = 0);
  void WriteKeyHeaders();
  std::string KeyHostPath(const KeyDecl& key) const;

  Engine& engine_;
  const FileDecl& decl_;
  std::span<std::uint8_t> buffer_;
  std::unique_ptr<DataFile> data_;
  std::vector<std::unique_ptr<KeyFile>> keys_;
  std::unique_ptr<File> marker_;
  std::string host_path_;
  std::string full_name_;
  std::string failed_file_;
  std::uint32_t current_ = 0;
  std::vector<std::string> current_values_;  // key values of the current record as read
  Sequence seq_;
};

class Engine {
 public:
  // `base_dir` is the working directory the DAT names are relative to; empty for the
  // process's current directory. The owner string stays inside the engine.
  Engine(FileSystem& fs, Clock& clock, CriticalErrorHandler* prompt, std::string owner,
         std::string base_dir = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  FileSystem& fs() { return fs_; }
  Clock& clock() { return clock_; }
  CriticalErrorHandler* prompt() { return prompt_; }
  const std::string& base_dir() const { return base_dir_; }
  ErrorState& errors() { return errors_; }
  int ERRORCODE() const { return errors_.ERRORCODE(); }
  std::string_view ERROR() const { return errors_.ERROR(); }

  // Closes every open file, writing its headers; errors are swallowed so that this can
  // run on the way out of the program (normal end, SIGTERM, the stopping report).
  void CloseAll() noexcept;
  // Full names of every open data and key file, for the dump.
  std::vector<std::string> OpenFileNames() const;

 private:
  friend class DataFileOps;
  bool FullNameOpenElsewhere(const std::string& full_name, const DataFileOps* except) const;

  FileSystem& fs_;
  Clock& clock_;
  CriticalErrorHandler* prompt_;
  std::string owner_;
  std::string base_dir_;
  ErrorState errors_;

 public:
  PhraseRecord PHR;
  AffectRecord AFF;
  DataFileOps PHRASE;
  DataFileOps AFFEKT;
};

}  // namespace veska::storage
