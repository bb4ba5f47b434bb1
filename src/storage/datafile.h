// One data file on disk: the 85-byte header, the field/key/picture descriptors and the
// fixed-length record slots, enciphered with the owner key. DataFile reads and writes
// slots, keeps the free chain and the first/last live record numbers, and rewrites the
// header after every addition and deletion, so the header on disk holds the counts.
//
// Slots read or written lately stay in memory (deciphered), up to a budget, so that a walk
// in key order reads each record from the host at most once while it fits; every write
// goes to the file at once and to the kept copy, so the two never differ. A file opened
// read-only keeps no slots: another program may be writing it.
//
// Every slot has a checksum in a file of its own beside the data file (slot_sums.h),
// written with the slot in the same operation, so that DamagedRecords() names each
// record whose bytes were changed by anything but this engine. A missing or stale sum
// file is made anew from the data file when the file is opened for writing
// (sums_state() says so); a file opened read-only without usable sums has none.
//
// Everything read from the file is checked against the file's size before it is used:
// counts beyond the file, a free chain that loops or leaves the file, a live record
// number that points at a deleted slot all throw FatalError 36 naming the file, never a
// crash or a hang.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/critical_error.h"
#include "platform/file_system.h"
#include "storage/records.h"

namespace veska::storage {

inline constexpr std::size_t kDataHeaderSize = 85;
inline constexpr std::size_t kSlotHeaderSize = 5;
inline constexpr std::uint16_t kDataSignature = 0x3343;  // "C3"

// The owner key is the sum of the owner string's words on top of this value.
inline constexpr std::uint16_t kOwnerKeySeed = 0x4B56;

// Memory for the slots a data file keeps (10 MiB: some 66 000 phrases). It keeps a
// trainer that has walked a file of 99 999 phrases within 16 MiB.
inline constexpr std::size_t kSlotCacheDefaultBytes = std::size_t{10} << 20;
// Host reads of ScanRecords() take about this many bytes of whole slots.
inline constexpr std::size_t kScanBlockBytes = std::size_t{64} << 10;

inline constexpr std::uint8_t kSlotAdded = 0x01;
inline constexpr std::uint8_t kSlotRewritten = 0x04;
inline constexpr std::uint8_t kSlotDeleted = 0x10;
inline constexpr std::uint8_t kSlotHeld = 0x40;

struct DataHeader {
  std::uint16_t signature = kDataSignature;
  std::uint16_t attributes = 0;
  std::uint8_t key_count = 0;
  std::uint32_t record_count = 0;
  std::uint32_t deleted_count = 0;
  std::uint16_t field_count = 0;
  std::uint16_t picture_count = 0;
  std::uint16_t array_count = 0;
  std::uint16_t record_length = 0;
  std::uint32_t data_offset = 0;
  std::uint32_t last_live_record = 0;
  std::uint32_t first_live_record = 0;
  std::uint32_t free_head = 0;
  std::array<char, 12> record_name{};
  std::array<char, 12> memo_name{};
  std::array<char, 3> file_prefix{};
  std::array<char, 3> record_prefix{};
  std::uint16_t memo_length = 0;
  std::uint16_t memo_width = 0;
  std::uint32_t transaction_mark = 0;
  std::uint32_t change_time = 0;
  std::uint32_t change_date = 0;
  std::uint16_t header_checksum = 0;
};

struct SlotHeader {
  std::uint8_t status = 0;
  std::uint32_t chain = 0;  // next free slot of a deleted slot
  bool deleted() const { return (status & kSlotDeleted) != 0; }
};

// The owner key of an owner string (trailing spaces stripped).
std::uint16_t OwnerKey(std::string_view owner);
// XORs each whole 16-bit little-endian word of `bytes` with `key`; an odd last byte stays.
void Encipher(std::span<std::uint8_t> bytes, std::uint16_t key);

// Days since 28 December 1800 (1 January 1801 is 4).
std::uint32_t ChangeDate(int year, int month, int day);
// Hundredths of a second since midnight plus one: 1 to kHundredthsPerDay.
std::uint32_t ChangeTime(int hour, int minute, int second, int hundredth);
inline constexpr std::uint32_t kHundredthsPerDay = 8'640'000;

// A fresh header for the declaration: all counts 0, data_offset after the descriptors.
DataHeader NewHeader(const FileDecl& decl);
// The descriptor block (fields, keys with their parts, pictures) as written after the
// header, enciphered when the declaration is owner-protected.
std::vector<std::uint8_t> EncodeDescriptors(const FileDecl& decl, std::uint16_t owner_key);
// The 85 header bytes: checksum computed and enciphered when owner-protected.
std::array<std::uint8_t, kDataHeaderSize> EncodeHeader(const DataHeader& header,
                                                       std::uint16_t owner_key);
// Reverses EncodeHeader. Returns false on a wrong checksum (owner-protected headers).
bool DecodeHeader(std::span<const std::uint8_t, kDataHeaderSize> bytes, std::uint16_t owner_key,
                  DataHeader* header);

class DataFile {
 public:
  struct Context {
    FileSystem& fs;
    Clock& clock;
    CriticalErrorHandler* prompt = nullptr;
  };

  // Creates (or replaces) an empty data file: header and descriptors, no slots. Returns 0,
  // or the DOS code when the file cannot be created; throws FatalError when a write fails.
  static int Create(const Context& ctx, const FileDecl& decl, const std::string& host_path,
                    const std::string& full_name, std::string_view owner);

  // Opens and checks a data file. Returns 0 (read-write), 67 (opened read-only), the DOS
  // code of a failing host open, or 27 (header refused); *out is set for 0 and 67.
  // Throws FatalError 36 (damaged header, wrong owner), 47 (record declaration differs),
  // 42 (key declaration differs, subject the key file) and 38 (unreadable key descriptor).
  // A set lock bit or transaction mark is cleared and the header rewritten at once.
  // With `trust_counts` false the counts are not checked against the slots (the caller
  // repairs them with RepairFromSlots()).
  //
  // With `header_remade` given (a salvage, counts not trusted), a header that fails its
  // signature, attributes or checksum is made anew from the declaration, provided the
  // descriptors after it still read as this declaration under this owner (so a wrong
  // owner string still throws 36); *header_remade says whether that happened.
  static int Open(const Context& ctx, const FileDecl& decl, const std::string& host_path,
                  const std::string& full_name, std::string_view owner, bool trust_counts,
                  std::unique_ptr<DataFile>* out, bool* header_remade = nullptr);

  ~DataFile();
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // How the slot checksums were found when the file was opened.
  enum class SumsState {
    kKept,         // present and kept with the data file
    kCreated,      // there were none (older data): made from the data file as it stands
    kRenewed,      // they did not belong to the data file as it is: made anew from it
    kUnavailable,  // none usable, and the file is open read-only
  };

  // What RepairFromSlots() found and changed.
  struct Repair {
    std::uint32_t slots_before = 0;  // record_count of the header as it was
    std::uint32_t slots_after = 0;   // whole slots in the file
    std::uint64_t bytes_cut = 0;     // bytes of a partial last slot, cut off
    bool header_changed = false;     // counts, chain or first/last live record differed
    bool header_remade = false;      // the header was damaged and made from the declaration
  };

  const FileDecl& decl() const { return decl_; }
  const DataHeader& header() const { return header_; }
  SumsState sums_state() const { return sums_state_; }
  // The full name of the checksum file.
  const std::string& sums_name() const { return sums_name_; }
  // Why an open for writing fell back to reading only (the host failure of that open).
  const IoStatus& read_only_cause() const { return read_only_cause_; }
  const std::string& full_name() const { return full_name_; }
  bool read_only() const { return read_only_; }
  std::uint32_t live_count() const { return header_.record_count - header_.deleted_count; }

  // The slot header of slot n (1..record_count); throws 36 when short or out of range.
  SlotHeader ReadSlotHeader(std::uint32_t n);
  // Reads slot n into `data` (deciphered). Returns false, leaving `data` alone, when the
  // slot is deleted. Throws 36 when n is out of range or the slot is short.
  bool ReadRecord(std::uint32_t n, std::span<std::uint8_t> data);
  // Calls `visit` with the number and deciphered data of every live slot in record order,
  // reading whole slots in host reads of about `block_bytes`; the kept slots are neither
  // used nor filled. Throws 36 where ReadRecord would.
  void ScanRecords(
      const std::function<void(std::uint32_t n, std::span<const std::uint8_t> data)>& visit,
      std::size_t block_bytes = kScanBlockBytes);
  // Bounds the memory for kept slots (0: none are kept).
  void SetSlotCacheBytes(std::size_t bytes);

  // The slot the next AddRecord() will write.
  std::uint32_t SlotForAddition();
  // Adds a record, reusing the head of the free chain when there is one; returns its
  // number. Rewrites the header.
  std::uint32_t AddRecord(std::span<const std::uint8_t> data);
  // Rewrites live slot n; the header is not touched.
  void RewriteRecord(std::uint32_t n, std::span<const std::uint8_t> data);
  // Deletes live slot n, keeping its data; updates the free chain and the first/last live
  // numbers, sets the change stamp and rewrites the header.
  void DeleteRecord(std::uint32_t n);

  // Sets the change stamp from the clock. A clock not after the stored stamp (date and
  // time together) gives the stored stamp plus one hundredth, carried into the next day
  // after 23:59:59.99, so every change gets a new, later stamp within the day's range.
  void Stamp();
  void WriteHeader();

  // Recomputes the counts, the free chain and the first/last live records from the slots
  // themselves (after an interrupted operation, or to salvage a damaged file) and
  // rewrites the header; the slot checksums are made anew. A partial slot at the end of
  // the file is cut off.
  // `slot_in_flight` (0: none) is the slot an interrupted operation was writing: its
  // checksum is taken anew, while those of the other slots are kept.
  Repair RepairFromSlots(std::uint32_t slot_in_flight = 0);

  // Record numbers of the slots, live or deleted, whose bytes on disk differ from their
  // checksum, in record order. Empty when the sums are unavailable.
  std::vector<std::uint32_t> DamagedRecords();

  // Live record numbers in slot order (deleted slots skipped).
  std::vector<std::uint32_t> LiveRecords();

 private:
  class SlotCache;

  DataFile(const Context& ctx, const FileDecl& decl, std::unique_ptr<File> file,
           std::string full_name, std::uint16_t owner_key, bool read_only);
  std::uint64_t SlotOffset(std::uint32_t n) const;
  void ForEachSlot(std::size_t block_bytes,
                   const std::function<void(std::uint32_t n, std::span<std::uint8_t> slot,
                                            std::size_t got)>& visit);
  void WriteSlotHeader(std::uint32_t n, const SlotHeader& slot);
  void WriteSlot(std::uint32_t n, std::uint8_t status, std::span<const std::uint8_t> data);
  void CheckDescriptors();
  void CheckCounts();
  void OpenSums(const std::string& host_path, bool defer_rebuild);
  void RebuildSums();
  void PutSum(std::uint32_t n, std::span<const std::uint8_t> slot_on_disk);
  void ResumSlot(std::uint32_t n);
  void WriteSumsStamp();
  [[noreturn]] void Damaged() const;

  Context ctx_;
  const FileDecl& decl_;
  std::unique_ptr<File> file_;
  std::string full_name_;
  std::uint16_t owner_key_;
  bool read_only_;
  std::uint64_t file_size_ = 0;
  DataHeader header_;
  std::unique_ptr<SlotCache> cache_;
  std::unique_ptr<File> sums_;
  std::string sums_name_;
  SumsState sums_state_ = SumsState::kUnavailable;
  std::uint32_t sums_covered_ = 0;  // slots whose sums were kept with the file
  IoStatus read_only_cause_;
};

}  // namespace veska::storage
