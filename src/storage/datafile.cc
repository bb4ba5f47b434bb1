/*
 * Stores fixed-length records in numbered slots that follow a header and the field, key and
 * picture descriptors. Open checks these parts in file order before it hands out a DataFile; when
 * the caller does not trust the counts, RepairFromSlots has to rebuild them from the slots before
 * they are relied on. Additions and rewrites pass through WriteSlot, which enciphers if needed,
 * writes, updates the slot's checksum and refreshes the cache. Additions and deletions then move
 * the change stamp forward and write the header last. The same stamp goes into the checksum file,
 * and that match is how a later Open knows the checksums belong to the data.
 */
#include "storage/datafile.h"

#include <algorithm>
#include <cstring>

#include "storage/block_io.h"
#include "storage/coding.h"
#include "storage/errors.h"
#include "storage/slot_sums.h"

namespace veska::storage {
namespace {

// The width comes from the array type, so the header fields are copied at full length with no
// terminator.
template <std::size_t N>
void PutText(std::uint8_t* p, const std::array<char, N>& text) {
  std::memcpy(p, text.data(), N);
}
template <std::size_t N>
void GetText(const std::uint8_t* p, std::array<char, N>* text) {
  std::memcpy(text->data(), p, N);
}
// Fills with blanks and cuts at N: "RECORD" in a width of 12 becomes six letters and six blanks.
template <std::size_t N>
std::array<char, N> Padded(std::string_view value) {
  std::array<char, N> text;
  text.fill(' ');
  std::copy_n(value.begin(), std::min(N, value.size()), text.begin());
  return text;
}
void PutPadded(std::uint8_t* p, std::string_view value, std::size_t width) {
  std::memset(p, ' ', width);
  std::memcpy(p, value.data(), std::min(width, value.size()));
}

// Adds up in 32 bits and keeps the low 16.
std::uint16_t ByteSum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (std::uint8_t b : bytes) sum += b;
  return static_cast<std::uint16_t>(sum);
}

// A field takes 1 type byte, 16 for the name, 2 each for offset and length, 4 left zero and 2 for
// the picture number, 27 in all. A key takes 1 + 16 + 1 + 1 = 19, its part 1 + 2 + 2 + 1 = 6.
constexpr std::size_t kFieldDescriptorSize = 27;
constexpr std::size_t kKeyDescriptorSize = 19;
constexpr std::size_t kKeyPartSize = 6;

// Must agree byte for byte with what EncodeDescriptors produces, because the header's data offset
// is computed from it and CheckDescriptors compares the two. One field, one key and a picture of 5
// characters give 27 + 25 + 8 = 60.
std::size_t DescriptorBytes(const FileDecl& decl) {
  std::size_t n = decl.fields.size() * kFieldDescriptorSize +
                  decl.keys.size() * (kKeyDescriptorSize + kKeyPartSize);
  for (auto picture : decl.pictures) n += 2 + picture.size() + 1;
  return n;
}

// Days since 1 January 1970 in the Gregorian calendar, negative before it.
std::int64_t DaysFromCivil(int y, int m, int d) {
  // January and February count as the end of the year before, which puts the leap day last in the
  // year.
  y -= m <= 2;
  // The correction for negative years makes the division round down instead of towards zero.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = static_cast<int>(y - era * 400);
  // Days before the month, counted from March: March gives 2 / 5 = 0, April (153 + 2) / 5 = 31.
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years hold 146097 days; subtracting 719468 makes 1 January 1970 day 0.
  return era * 146097 + doe - 719468;
}

}  // namespace

// Adds the owner string's characters to the seed in pairs, low byte first, wrapping at 16 bits;
// "AB" adds 0x4241. Just whole pairs count. The key decides how stored bytes read, so a change
// here would make existing enciphered files unreadable.
std::uint16_t OwnerKey(std::string_view owner) {
  std::string_view stripped = TrimRight(owner);
  std::uint16_t key = kOwnerKeySeed;
  for (std::size_t i = 0; i + 1 < stripped.size(); i += 2) {
    auto word = static_cast<std::uint16_t>(static_cast<std::uint8_t>(stripped[i]) |
                                           (static_cast<std::uint8_t>(stripped[i + 1]) << 8));
    key = static_cast<std::uint16_t>(key + word);
  }
  return key;
}

// XOR undoes itself, so the same call enciphers and deciphers. With key 0x1234 the bytes at even
// positions take 0x34 and those at odd positions 0x12; an odd last byte stays as it is. Positions
// count from the start of the span, so both directions must use the same starting point.
void Encipher(std::span<std::uint8_t> bytes, std::uint16_t key) {
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    bytes[i] ^= static_cast<std::uint8_t>(key);
    bytes[i + 1] ^= static_cast<std::uint8_t>(key >> 8);
  }
}

// Counts days from 28 December 1800 as day 0. An earlier date would wrap round to a huge number.
std::uint32_t ChangeDate(int year, int month, int day) {
  return static_cast<std::uint32_t>(DaysFromCivil(year, month, day) - DaysFromCivil(1800, 12, 28));
}

// Hundredths of a second counted from 1: midnight is 1 and 23:59:59.99 is 8640000. Stamp() relies
// on this range when it carries into the next day.
std::uint32_t ChangeTime(int hour, int minute, int second, int hundredth) {
  return static_cast<std::uint32_t>(((hour * 60 + minute) * 60 + second) * 100 + hundredth + 1);
}

// Serves Create and also Open, when a header has to be remade. Counts, free chain and stamp are
// not set here and keep the defaults of DataHeader.
DataHeader NewHeader(const FileDecl& decl) {
  DataHeader h;
  h.attributes = decl.attributes;
  h.key_count = static_cast<std::uint8_t>(decl.keys.size());
  h.field_count = static_cast<std::uint16_t>(decl.fields.size());
  h.picture_count = static_cast<std::uint16_t>(decl.pictures.size());
  h.record_length = decl.record_length();
  // Slot 1 begins right after the descriptors.
  h.data_offset = static_cast<std::uint32_t>(kDataHeaderSize + DescriptorBytes(decl));
  h.record_name = Padded<12>("RECORD");
  h.memo_name = Padded<12>("");
  h.file_prefix = Padded<3>(decl.prefix);
  h.record_prefix = Padded<3>("");
  return h;
}

// Builds the descriptor block in file order: fields, then each key with its single part, then
// pictures. CheckDescriptors uses the result for the size a file must have, so a change of layout
// has to be made in both.
std::vector<std::uint8_t> EncodeDescriptors(const FileDecl& decl, std::uint16_t owner_key) {
  const bool protect = (decl.attributes & kAttrOwnerProtected) != 0;
  std::vector<std::uint8_t> out;
  // Enciphers each piece by itself, starting the key again at its first byte. The piece is changed
  // in place, so callers pass a local buffer.
  auto append = [&](std::span<std::uint8_t> part, bool cipher) {
    if (cipher && protect) Encipher(part, owner_key);
    out.insert(out.end(), part.begin(), part.end());
  };
  for (const FieldDecl& f : decl.fields) {
    std::array<std::uint8_t, kFieldDescriptorSize> d{};
    d[0] = f.type;
    PutPadded(&d[1], f.name, 16);
    Put16(&d[17], f.offset);
    Put16(&d[19], f.length);
    Put16(&d[25], f.picture_number);
    append(d, true);
  }
  for (const KeyDecl& k : decl.keys) {
    std::array<std::uint8_t, kKeyDescriptorSize> d{};
    d[0] = 1;
    PutPadded(&d[1], k.name, 16);
    d[17] = k.flags;
    d[18] = k.length;
    append(d, true);
    std::array<std::uint8_t, kKeyPartSize> part{};
    // The part takes its type from the key's field, so field_index must be a valid index into the
    // declared fields.
    const FieldDecl& f = decl.fields[static_cast<std::size_t>(k.field_index)];
    part[0] = f.type;
    // Stored field numbers count from 1, field_index from 0.
    Put16(&part[1], static_cast<std::uint16_t>(k.field_index + 1));
    Put16(&part[3], k.offset);
    part[5] = k.length;
    append(part, true);
  }
  for (auto picture : decl.pictures) {
    std::array<std::uint8_t, 2> length{};
    // The stored length includes the closing zero: a picture of 5 characters is stored with 6. The
    // length itself stays plain even when the text is enciphered.
    Put16(length.data(), static_cast<std::uint16_t>(picture.size() + 1));
    append(length, false);
    std::vector<std::uint8_t> text(picture.begin(), picture.end());
    text.push_back(0);
    append(text, true);
  }
  return out;
}

// Lays the header out at fixed offsets; DecodeHeader reads the same offsets back, so the two must
// change together.
std::array<std::uint8_t, kDataHeaderSize> EncodeHeader(const DataHeader& h,
                                                       std::uint16_t owner_key) {
  std::array<std::uint8_t, kDataHeaderSize> b{};
  Put16(&b[0], h.signature);
  Put16(&b[2], h.attributes);
  b[4] = h.key_count;
  Put32(&b[5], h.record_count);
  Put32(&b[9], h.deleted_count);
  Put16(&b[13], h.field_count);
  Put16(&b[15], h.picture_count);
  Put16(&b[17], h.array_count);
  Put16(&b[19], h.record_length);
  Put32(&b[21], h.data_offset);
  Put32(&b[25], h.last_live_record);
  Put32(&b[29], h.first_live_record);
  Put32(&b[33], h.free_head);
  PutText(&b[37], h.record_name);
  PutText(&b[49], h.memo_name);
  PutText(&b[61], h.file_prefix);
  PutText(&b[64], h.record_prefix);
  Put16(&b[67], h.memo_length);
  Put16(&b[69], h.memo_width);
  Put32(&b[71], h.transaction_mark);
  Put32(&b[75], h.change_time);
  Put32(&b[79], h.change_date);
  if (h.attributes & kAttrOwnerProtected) {
    // The sum is taken of the plain bytes while its own two bytes are still zero, and before
    // enciphering. Enciphering starts at byte 4, so signature and attributes stay readable and
    // tell a reader that the rest is enciphered. Without owner protection the two sum bytes remain
    // zero.
    Put16(&b[83], ByteSum(b));
    Encipher(std::span(b).subspan(4), owner_key);
  }
  return b;
}

// Works on a copy, so the caller's bytes stay as read. The header is filled in even when the
// result is false; such fields must not be relied on.
bool DecodeHeader(std::span<const std::uint8_t, kDataHeaderSize> bytes, std::uint16_t owner_key,
                  DataHeader* header) {
  std::array<std::uint8_t, kDataHeaderSize> b;
  std::copy(bytes.begin(), bytes.end(), b.begin());
  DataHeader& h = *header;
  h.signature = Get16(&b[0]);
  h.attributes = Get16(&b[2]);
  const bool protect = (h.attributes & kAttrOwnerProtected) != 0;
  // The attributes were read first because they stand in the plain part and say whether the rest
  // needs deciphering.
  if (protect) Encipher(std::span(b).subspan(4), owner_key);
  h.key_count = b[4];
  h.record_count = Get32(&b[5]);
  h.deleted_count = Get32(&b[9]);
  h.field_count = Get16(&b[13]);
  h.picture_count = Get16(&b[15]);
  h.array_count = Get16(&b[17]);
  h.record_length = Get16(&b[19]);
  h.data_offset = Get32(&b[21]);
  h.last_live_record = Get32(&b[25]);
  h.first_live_record = Get32(&b[29]);
  h.free_head = Get32(&b[33]);
  GetText(&b[37], &h.record_name);
  GetText(&b[49], &h.memo_name);
  GetText(&b[61], &h.file_prefix);
  GetText(&b[64], &h.record_prefix);
  h.memo_length = Get16(&b[67]);
  h.memo_width = Get16(&b[69]);
  h.transaction_mark = Get32(&b[71]);
  h.change_time = Get32(&b[75]);
  h.change_date = Get32(&b[79]);
  h.header_checksum = Get16(&b[83]);
  // Without protection there is no stored checksum to compare.
  if (!protect) return true;
  // The sum was taken with these two bytes zero, so they are cleared before it is computed again.
  b[83] = 0;
  b[84] = 0;
  return ByteSum(b) == h.header_checksum;
}

// ---------------------------------------------------------------------------------------

// Whole slots as on disk but with the record data deciphered, found by record number. A
// slot is kept when it is read or written while there is room, and stays until it is
// written again, deleted or the file is repaired; a full cache takes no more. So for a
// file larger than the budget a fixed part of it is kept, which a walk in any key order
// hits in full: replacing a kept slot on every miss would keep dropping slots the walk
// has yet to reach, since a walk reads each record once.
class DataFile::SlotCache {
 public:
  SlotCache(std::size_t slot_size, std::size_t budget) : slot_size_(slot_size) {
    SetBudget(budget);
  }

  // Drops what is kept and works out how many entries fit: 1040 bytes with slots of 100 and an
  // overhead of 4 give 10. A budget of 0 gives none, and Put() then keeps nothing.
  void SetBudget(std::size_t bytes) {
    Clear();
    capacity_ = slot_size_ == 0 ? 0 : bytes / (slot_size_ + kEntryOverhead);
  }

  // All four go together, because the entry numbers in where_ and free_ point into the chunks.
  void Clear() {
    where_.clear();
    free_.clear();
    chunks_.clear();
    used_ = 0;
  }

  // The kept bytes of slot n (slot header, then the plain data), or nullptr.
  const std::uint8_t* Find(std::uint32_t n) {
    if (n >= where_.size() || where_[n] == 0) return nullptr;
    // The address stays valid while the cache grows, since new chunks do not move old ones.
    // Clear() ends it, and after a Forget() the entry may be given to another slot.
    return Entry(where_[n] - 1);
  }

  // Keeps slot n as `slot` (slot_size bytes) when it is kept already or there is room.
  void Put(std::uint32_t n, const std::uint8_t* slot) {
    // Looks for a place in this order: the entry the slot already has, one given back, then a new
    // one while capacity lasts.
    std::uint32_t e = 0;
    if (n < where_.size() && where_[n] != 0) {
      e = where_[n] - 1;
    } else if (!free_.empty()) {
      e = free_.back();
      free_.pop_back();
    } else if (used_ < capacity_) {
      // True at entries 0, 256, 512 and so on, where the chunk before is full.
      if (used_ % kChunkEntries == 0) {
        chunks_.push_back(std::make_unique<std::uint8_t[]>(kChunkEntries * slot_size_));
      }
      e = static_cast<std::uint32_t>(used_++);
    } else {
      return;
    }
    // Grows by half as much again, so a walk in ascending order does not resize at every record: n
    // = 100 makes 151 places.
    if (n >= where_.size()) where_.resize(std::size_t{n} + 1 + n / 2, 0);
    where_[n] = e + 1;
    std::memcpy(Entry(e), slot, slot_size_);
  }

  // Only the way to the bytes is removed; the entry waits in free_ for the next Put(). A slot that
  // is not kept is no error.
  void Forget(std::uint32_t n) {
    if (n >= where_.size() || where_[n] == 0) return;
    free_.push_back(where_[n] - 1);
    where_[n] = 0;
  }

 private:
  static constexpr std::size_t kChunkEntries = 256;
  // Besides its slot an entry costs about its place in where_.
  static constexpr std::size_t kEntryOverhead = sizeof(std::uint32_t);

  std::uint8_t* Entry(std::uint32_t e) {
    // Entry 300 is in chunk 1 at position 44.
    return chunks_[e / kChunkEntries].get() + std::size_t{e % kChunkEntries} * slot_size_;
  }

  std::size_t slot_size_;
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;              // entries given out
  std::vector<std::uint32_t> where_;  // record number -> entry + 1, 0 when not kept
  std::vector<std::uint32_t> free_;   // entries given back by Forget()
  std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
};

// A file opened read-only gets a cache budget of 0, so its reads go to the file each time; another
// program may hold it and change slots meanwhile. The cache takes its slot size from the
// declaration, which Open compares with the header before it reads any slot.
DataFile::DataFile(const Context& ctx, const FileDecl& decl, std::unique_ptr<File> file,
                   std::string full_name, std::uint16_t owner_key, bool read_only)
    : ctx_(ctx),
      decl_(decl),
      file_(std::move(file)),
      full_name_(std::move(full_name)),
      owner_key_(owner_key),
      read_only_(read_only),
      cache_(std::make_unique<SlotCache>(decl.record_length(),
                                         read_only ? 0 : kSlotCacheDefaultBytes)) {}

void DataFile::SetSlotCacheBytes(std::size_t bytes) { cache_->SetBudget(read_only_ ? 0 : bytes); }

DataFile::~DataFile() = default;

// A failure to create the file comes back as its DOS code, while a failing write throws.
int DataFile::Create(const Context& ctx, const FileDecl& decl, const std::string& host_path,
                     const std::string& full_name, std::string_view owner) {
  std::unique_ptr<File> file;
  IoStatus status = ctx.fs.Open(host_path, OpenMode::kCreate, &file);
  if (!status.ok()) return status.dos_code;
  const std::uint16_t key = OwnerKey(owner);
  DataFile data(ctx, decl, std::move(file), full_name, key, false);
  data.header_ = NewHeader(decl);
  LocalDateTime now = ctx.clock.LocalNow();
  data.header_.change_date = ChangeDate(now.year, now.month, now.day);
  data.header_.change_time = ChangeTime(now.hour, now.minute, now.second, now.hundredth);
  // Header and descriptors go out in one write, so an interrupted creation leaves either
  // nothing or a complete empty file.
  auto header = EncodeHeader(data.header_, key);
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  auto descriptors = EncodeDescriptors(decl, key);
  bytes.insert(bytes.end(), descriptors.begin(), descriptors.end());
  WriteBytes(*data.file_, full_name, 0, bytes.data(), bytes.size(), ctx.prompt);
  // Needs the stamp set above, which the checksum file records. With no slots yet, that file gets
  // just its header.
  data.OpenSums(host_path, /*defer_rebuild=*/false);
  return 0;
}

// Sets *out only when it returns kOk or kFileOpenedReadOnly; damage and a mismatch with the
// declaration are mostly thrown. With trust_counts false the caller must run RepairFromSlots()
// before it relies on counts, free chain or new checksums.
int DataFile::Open(const Context& ctx, const FileDecl& decl, const std::string& host_path,
                   const std::string& full_name, std::string_view owner, bool trust_counts,
                   std::unique_ptr<DataFile>* out, bool* header_remade) {
  std::unique_ptr<File> file;
  bool read_only = false;
  IoStatus status = ctx.fs.Open(host_path, OpenMode::kReadWriteDenyWrite, &file);
  if (!status.ok()) {
    IoStatus retry = ctx.fs.Open(host_path, OpenMode::kReadOnly, &file);
    // Returns the code of the first attempt, which tells why the file could not be had for
    // writing.
    if (!retry.ok()) return status.dos_code;
    read_only = true;
  }
  std::unique_ptr<DataFile> data(
      new DataFile(ctx, decl, std::move(file), full_name, OwnerKey(owner), read_only));
  if (read_only) data->read_only_cause_ = status;
  IoStatus size_status = data->file_->Size(&data->file_size_);
  if (!size_status.ok()) {
    throw HostIoFailure(full_name, size_status);
  }

  std::array<std::uint8_t, kDataHeaderSize> bytes{};
  std::size_t got = ReadBytes(*data->file_, full_name, 0, bytes.data(), bytes.size(), ctx.prompt);
  DataHeader& h = data->header_;
  const std::uint16_t cipher_bits = kAttrOwnerProtected | kAttrEnciphered;
  // The order matters: the header is decoded only once length, signature and cipher bits fit, so
  // the key is never applied to a file that is protected in another way than declared.
  const bool header_sound = got == kDataHeaderSize && Get16(bytes.data()) == kDataSignature &&
                            (Get16(&bytes[2]) & cipher_bits) == (decl.attributes & cipher_bits) &&
                            DecodeHeader(bytes, data->owner_key_, &h);
  if (header_remade != nullptr) *header_remade = false;
  // A header is remade only for a caller that asks to be told and will have the counts rebuilt.
  if (!header_sound && header_remade != nullptr && !trust_counts) {
    // Everything in the header but the counts and the stamp comes from the declaration;
    // the counts are taken from the slots by RepairFromSlots(). The descriptors decide
    // whether the file is this declaration's under this owner.
    h = NewHeader(decl);
    // Throws when the descriptors do not fit, so header_remade becomes true only for a file that
    // passed.
    data->CheckDescriptors();
    *header_remade = true;
  } else if (got < kDataHeaderSize || Get16(bytes.data()) != kDataSignature) {
    data->Damaged();
  } else if ((Get16(&bytes[2]) & cipher_bits) != (decl.attributes & cipher_bits)) {
    // Reported as a wrong declaration and not as damage, since the signature is right and just the
    // kind of protection differs.
    throw FatalError(err::kInvalidRecordDeclaration, full_name);
  } else if (!header_sound) {
    // Reached when the header checksum fails: changed bytes and a wrong owner string look the same
    // here.
    data->Damaged();
  }
  // Comes back as a code, not an exception, and leaves *out untouched.
  if (h.attributes & kAttrRefused) return err::kDataFileMismatch;
  const std::uint16_t declared_bits =
      kAttrOwnerProtected | kAttrEnciphered | kAttrMemo | kAttrReuseDeleted;
  // Slot offsets and the descriptor walk below are computed from these values, so they have to
  // agree before anything further is read.
  if (h.record_length != decl.record_length() || h.key_count != decl.keys.size() ||
      (h.attributes & declared_bits) != (decl.attributes & declared_bits) ||
      h.field_count != decl.fields.size()) {
    throw FatalError(err::kInvalidRecordDeclaration, full_name);
  }
  data->CheckDescriptors();

  bool rewrite = false;
  if ((h.attributes & kAttrLocked) || h.transaction_mark != 0) {
    // No transaction log is ever written, so there is nothing to undo.
    h.attributes &= static_cast<std::uint16_t>(~kAttrLocked);
    h.transaction_mark = 0;
    rewrite = true;
  }
  // This attribute may differ from the declaration; the file is brought into line and not refused.
  if ((h.attributes & kAttrCreatable) != (decl.attributes & kAttrCreatable)) {
    h.attributes = static_cast<std::uint16_t>((h.attributes & ~kAttrCreatable) |
                                              (decl.attributes & kAttrCreatable));
    rewrite = true;
  }
  // Comes after CheckDescriptors(), which has confirmed where the slots begin.
  if (trust_counts) data->CheckCounts();
  // Sums for slots the header does not vouch for are made by RepairFromSlots().
  data->OpenSums(host_path, /*defer_rebuild=*/!trust_counts);
  // A read-only file keeps these corrections in memory. Stamp() is not called, so the change date
  // and time stay as they were read.
  if (rewrite && !read_only) data->WriteHeader();
  *out = std::move(data);
  return read_only ? err::kFileOpenedReadOnly : err::kOk;
}

void DataFile::Damaged() const { throw FatalError(err::kInvalidDataFile, full_name_); }

// Compares what decides the record layout and key order: type, offset and length of fields, length
// and order flags of keys. Names, key parts and picture texts are not compared, but the total size
// must fit.
void DataFile::CheckDescriptors() {
  const std::vector<std::uint8_t> expected = EncodeDescriptors(decl_, owner_key_);
  std::vector<std::uint8_t> actual(expected.size());
  // The read may come up short; got is tested before each field and key is looked at, and for the
  // whole block at the end.
  std::size_t got =
      ReadBytes(*file_, full_name_, kDataHeaderSize, actual.data(), actual.size(), ctx_.prompt);
  const bool protect = (decl_.attributes & kAttrOwnerProtected) != 0;
  // Deciphers one piece by itself, as it was enciphered. A field has 27 bytes, so its last byte is
  // plain and the next piece starts again with the low key byte; deciphering across the border
  // would swap the key bytes.
  auto plain = [&](std::size_t at, std::size_t n) {
    std::vector<std::uint8_t> part(actual.begin() + static_cast<std::ptrdiff_t>(at),
                                   actual.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (protect) Encipher(part, owner_key_);
    return part;
  };
  std::size_t at = 0;
  for (const FieldDecl& f : decl_.fields) {
    if (got < at + kFieldDescriptorSize)
      throw FatalError(err::kInvalidRecordDeclaration, full_name_);
    auto d = plain(at, kFieldDescriptorSize);
    if (d[0] != f.type || Get16(&d[17]) != f.offset || Get16(&d[19]) != f.length) {
      throw FatalError(err::kInvalidRecordDeclaration, full_name_);
    }
    at += kFieldDescriptorSize;
  }
  for (const KeyDecl& k : decl_.keys) {
    if (got < at + kKeyDescriptorSize + kKeyPartSize) {
      throw FatalError(err::kInvalidKeyFile, full_name_);
    }
    auto d = plain(at, kKeyDescriptorSize);
    const std::uint8_t flag_bits = kKeyDuplicates | kKeyCaseInsensitive | kKeyBlanksStored;
    if (d[0] != 1 || d[18] != k.length || (d[17] & flag_bits) != (k.flags & flag_bits)) {
      // Names the key file and not the data file, since the disagreement is about that key.
      throw FatalError(err::kInvalidKeyDeclaration,
                       ctx_.fs.FullName(HostPath(KeyFileDosName(decl_.dos_name, k.key_number))));
    }
    at += kKeyDescriptorSize + kKeyPartSize;
  }
  // Covers the pictures as well, and makes sure that slot 1 starts exactly where the descriptors
  // end.
  if (got < expected.size() || header_.data_offset != kDataHeaderSize + expected.size()) {
    throw FatalError(err::kInvalidRecordDeclaration, full_name_);
  }
}

// Checks the header's numbers against the file, ranges first, so that the slot reads after them
// stay inside it.
void DataFile::CheckCounts() {
  const DataHeader& h = header_;
  // Computed in 64 bits: 50000000 records of 100 bytes are 5000000000 bytes, more than 32 bits
  // hold.
  const std::uint64_t end =
      std::uint64_t{h.data_offset} + std::uint64_t{h.record_count} * h.record_length;
  // Only a file that is too short is refused. Bytes past the last counted slot can come from an
  // addition that was written before its header.
  if (end > file_size_ || h.deleted_count > h.record_count ||
      h.first_live_record > h.record_count || h.last_live_record > h.record_count ||
      h.free_head > h.record_count) {
    Damaged();
  }
  if (live_count() == 0) {
    // With no live record both ends must be 0.
    if (h.first_live_record != 0 || h.last_live_record != 0) Damaged();
  } else {
    if (h.first_live_record == 0 || h.last_live_record < h.first_live_record) Damaged();
    if (ReadSlotHeader(h.first_live_record).deleted() ||
        ReadSlotHeader(h.last_live_record).deleted()) {
      Damaged();
    }
  }
  // Walking the chain at most deleted_count steps catches loops as well as strays.
  std::uint32_t steps = 0;
  for (std::uint32_t n = h.free_head; n != 0; ++steps) {
    // With deleted_count 2 and a chain 3, 5, 3 the third step stops here.
    if (steps >= h.deleted_count) Damaged();
    SlotHeader slot = ReadSlotHeader(n);
    if (!slot.deleted()) Damaged();
    n = slot.chain;
  }
  // A chain that ends too early is damage as well.
  if (steps != h.deleted_count) Damaged();
}

// Slots count from 1: with the data at 1000 and a length of 50, slot 3 starts at 1100. Passing
// record_count + 1 gives the end of the slots; 0 is not allowed.
std::uint64_t DataFile::SlotOffset(std::uint32_t n) const {
  return std::uint64_t{header_.data_offset} + std::uint64_t{n - 1} * header_.record_length;
}

// Reads the status byte and the chain pointer, from the cache if the slot is kept there. A number
// outside 1 to record_count is treated as damage, which also covers stray numbers coming from the
// header or a chain.
SlotHeader DataFile::ReadSlotHeader(std::uint32_t n) {
  if (n == 0 || n > header_.record_count) Damaged();
  std::array<std::uint8_t, kSlotHeaderSize> b{};
  if (const std::uint8_t* kept = cache_->Find(n)) {
    std::copy_n(kept, b.size(), b.begin());
  } else if (ReadBytes(*file_, full_name_, SlotOffset(n), b.data(), b.size(), ctx_.prompt) <
             b.size()) {
    Damaged();
  }
  SlotHeader slot{b[0], Get32(&b[1])};
  // The chain has a meaning only in a deleted slot. WriteSlot leaves blanks there in a live one,
  // which read as a number would be far out of range.
  if (slot.deleted() && slot.chain > header_.record_count) Damaged();
  return slot;
}

// Returns false for a deleted slot and leaves the buffer alone. Otherwise it copies as much as
// both sides hold; the rest of a longer buffer is not touched.
bool DataFile::ReadRecord(std::uint32_t n, std::span<std::uint8_t> data) {
  if (n == 0 || n > header_.record_count) Damaged();
  const std::uint8_t* slot = cache_->Find(n);
  std::array<std::uint8_t, 512> slot_bytes;
  std::vector<std::uint8_t> large;
  if (slot == nullptr) {
    // One read for the slot header and the data: a record not kept costs one host call.
    std::span<std::uint8_t> read(slot_bytes.data(), header_.record_length);
    if (header_.record_length > slot_bytes.size()) {
      large.resize(header_.record_length);
      read = large;
    }
    std::size_t got =
        ReadBytes(*file_, full_name_, SlotOffset(n), read.data(), read.size(), ctx_.prompt);
    // The slot header is judged before the full length, because a deleted slot needs only its
    // header to be readable while a live one must be complete.
    if (got < kSlotHeaderSize) Damaged();
    SlotHeader header{read[0], Get32(&read[1])};
    if (header.deleted() && header.chain > header_.record_count) Damaged();
    if (header.deleted()) return false;
    if (got < read.size()) Damaged();
    // Status and chain are stored plain, so enciphering covers just the bytes after the slot
    // header.
    if (header_.attributes & kAttrEnciphered) Encipher(read.subspan(kSlotHeaderSize), owner_key_);
    // Kept after deciphering, so a later hit is a plain copy. If the cache is full, the record
    // still comes from the local buffer.
    cache_->Put(n, read.data());
    slot = read.data();
  } else if (slot[0] & kSlotDeleted) {
    return false;  // not kept by this engine, which forgets a slot when it deletes it
  }
  const std::size_t length = header_.record_length - kSlotHeaderSize;
  std::copy_n(slot + kSlotHeaderSize, std::min(length, data.size()), data.begin());
  return true;
}

// Reads the slots in blocks of about `block_bytes` and gives each with the bytes the read
// got of it (less than the slot's length only at a short file's end).
void DataFile::ForEachSlot(std::size_t block_bytes,
                           const std::function<void(std::uint32_t n, std::span<std::uint8_t> slot,
                                                    std::size_t got)>& visit) {
  // Reads past the cache and gives the bytes as they are on disk, still enciphered, which is the
  // form the checksums are taken of.
  const std::size_t length = header_.record_length;
  // At least one slot goes into a block even when a slot is longer than block_bytes.
  const std::uint32_t per_block =
      static_cast<std::uint32_t>(std::max<std::size_t>(1, block_bytes / length));
  std::vector<std::uint8_t> block(std::size_t{per_block} * length);
  // Counts in 64 bits, since a 32-bit number could wrap round near the largest record count and
  // the loop would not end.
  for (std::uint64_t first = 1; first <= header_.record_count; first += per_block) {
    // The last block may be smaller: of 25 records at 10 a block, the one starting at 21 has 5.
    const auto count = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(per_block, header_.record_count - first + 1));
    const std::size_t got =
        ReadBytes(*file_, full_name_, SlotOffset(static_cast<std::uint32_t>(first)), block.data(),
                  std::size_t{count} * length, ctx_.prompt);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t at = std::size_t{i} * length;
      // Shares out what the read got: 250 bytes over slots of 100 give 100, 100, 50 and then 0.
      visit(static_cast<std::uint32_t>(first + i), std::span(block.data() + at, length),
            got > at ? std::min(got - at, length) : 0);
    }
  }
}

// Visits the live records in slot order and neither uses nor fills the cache. The data given to
// visit lies in the block buffer, so it must not be held on to after the call.
void DataFile::ScanRecords(
    const std::function<void(std::uint32_t n, std::span<const std::uint8_t> data)>& visit,
    std::size_t block_bytes) {
  const std::size_t length = header_.record_length;
  ForEachSlot(block_bytes, [&](std::uint32_t n, std::span<std::uint8_t> slot, std::size_t got) {
    // The same checks as ReadRecord, on the bytes this slot got of the block.
    if (got < kSlotHeaderSize) Damaged();
    SlotHeader header{slot[0], Get32(&slot[1])};
    if (header.deleted() && header.chain > header_.record_count) Damaged();
    if (header.deleted()) return;
    if (got < length) Damaged();
    std::span<std::uint8_t> record = slot.subspan(kSlotHeaderSize);
    if (header_.attributes & kAttrEnciphered) Encipher(record, owner_key_);
    visit(n, record);
  });
}

// Writes status and chain only; the record's bytes stay. The slot's checksum covers these bytes
// too and is not updated here, so the caller has to see to it, as DeleteRecord and RepairFromSlots
// do.
void DataFile::WriteSlotHeader(std::uint32_t n, const SlotHeader& slot) {
  cache_->Forget(n);
  std::array<std::uint8_t, kSlotHeaderSize> b{};
  b[0] = slot.status;
  Put32(&b[1], slot.chain);
  WriteBytes(*file_, full_name_, SlotOffset(n), b.data(), b.size(), ctx_.prompt);
}

// Shorter data is filled up with blanks and longer data is cut to the slot. The four chain bytes
// of a live slot are blanks too.
void DataFile::WriteSlot(std::uint32_t n, std::uint8_t status, std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> slot(header_.record_length, ' ');
  slot[0] = status;
  std::copy_n(data.begin(), std::min(data.size(), slot.size() - kSlotHeaderSize),
              slot.begin() + kSlotHeaderSize);
  const bool enciphered = (header_.attributes & kAttrEnciphered) != 0;
  if (enciphered) Encipher(std::span(slot).subspan(kSlotHeaderSize), owner_key_);
  // Forgotten first: a write that fails half-way leaves nothing kept for the slot.
  cache_->Forget(n);
  WriteBytes(*file_, full_name_, SlotOffset(n), slot.data(), slot.size(), ctx_.prompt);
  // Grows only when the slot lies at the end of the file; writing an earlier slot changes nothing.
  file_size_ = std::max(file_size_, SlotOffset(n) + slot.size());
  // Has to come before the deciphering below, since the checksum is taken of the bytes as written
  // to disk.
  PutSum(n, slot);
  // The second call turns the buffer back into plain data, the form the cache keeps.
  if (enciphered) Encipher(std::span(slot).subspan(kSlotHeaderSize), owner_key_);
  cache_->Put(n, slot.data());
}

// Takes the head of the free chain when the file reuses deleted slots, otherwise the number after
// the last slot. It changes nothing, so asking does not claim the slot.
std::uint32_t DataFile::SlotForAddition() {
  const DataHeader& h = header_;
  if ((h.attributes & kAttrReuseDeleted) && h.free_head != 0 &&
      ReadSlotHeader(h.free_head).deleted()) {
    return h.free_head;
  }
  return h.record_count + 1;
}

// Writes the slot first and the header last. If this is cut short in between, the header on disk
// still describes the state before, and RepairFromSlots() can count the slots afresh.
std::uint32_t DataFile::AddRecord(std::span<const std::uint8_t> data) {
  DataHeader& h = header_;
  std::uint32_t n = SlotForAddition();
  if (n <= h.record_count) {
    // The next free slot must be read now, because WriteSlot overwrites the chain bytes with
    // blanks.
    h.free_head = ReadSlotHeader(n).chain;
    --h.deleted_count;
  } else {
    h.record_count = n;
  }
  WriteSlot(n, kSlotAdded, data);
  if (n > h.last_live_record) h.last_live_record = n;
  // 0 means there was no live record, so the first one added becomes both the first and the last.
  if (h.first_live_record == 0 || n < h.first_live_record) h.first_live_record = n;
  Stamp();
  WriteHeader();
  return n;
}

// Leaves counts, stamp and header alone. The checksums stay valid all the same, because WriteSlot
// renews the one that changed and the stamp in both files is still equal.
void DataFile::RewriteRecord(std::uint32_t n, std::span<const std::uint8_t> data) {
  SlotHeader slot = ReadSlotHeader(n);
  if (slot.deleted()) Damaged();
  // Keeps the status bits the slot had and adds the mark for a rewrite.
  WriteSlot(n, static_cast<std::uint8_t>(slot.status | kSlotRewritten), data);
}

void DataFile::DeleteRecord(std::uint32_t n) {
  DataHeader& h = header_;
  SlotHeader slot = ReadSlotHeader(n);
  if (slot.deleted()) Damaged();
  // The record's data stay in the slot; just its status and chain change.
  slot.status = static_cast<std::uint8_t>((slot.status | kSlotDeleted) & ~kSlotHeld);
  // Puts the slot at the front of the chain. With free_head 4, deleting 7 makes slot 7 point to 4
  // and free_head 7, so 7 is the first to be used again.
  slot.chain = h.free_head;
  WriteSlotHeader(n, slot);
  // The checksum covers the slot header, so it has to be taken anew from the file after that
  // write.
  ResumSlot(n);
  h.free_head = n;
  ++h.deleted_count;
  // Searches downwards for the next live slot: with 4 already deleted, deleting 5 ends at 3 if
  // that is live. If none is left the result is 0.
  if (n == h.last_live_record) {
    std::uint32_t m = n - 1;
    while (m > 0 && ReadSlotHeader(m).deleted()) --m;
    h.last_live_record = m;
  }
  if (n == h.first_live_record) {
    std::uint32_t m = n + 1;
    while (m <= h.record_count && ReadSlotHeader(m).deleted()) ++m;
    // Running past the last slot means no live record is left, which is stored as 0.
    h.first_live_record = m <= h.record_count ? m : 0;
  }
  Stamp();
  WriteHeader();
}

void DataFile::Stamp() {
  LocalDateTime now = ctx_.clock.LocalNow();
  const std::uint32_t date = ChangeDate(now.year, now.month, now.day);
  const std::uint32_t time = ChangeTime(now.hour, now.minute, now.second, now.hundredth);
  // The stamp, date and time together, only moves forward: a clock that stands still or
  // steps back (also across midnight) gives the last stamp plus one hundredth, which
  // past 23:59:59.99 is the first hundredth of the next day. A time past the end of the
  // day, as older versions could write, counts as that moment of the next day.
  std::uint32_t last_date = header_.change_date;
  std::uint32_t last_time = header_.change_time;
  // Brings an overlong time into range: 8640005 becomes time 5 of the next day.
  if (last_time > kHundredthsPerDay) {
    last_date += (last_time - 1) / kHundredthsPerDay;
    last_time = (last_time - 1) % kHundredthsPerDay + 1;
  }
  // Only a later moment is taken over as it is. Two changes within the same hundredth therefore
  // still get different stamps.
  if (date > last_date || (date == last_date && time > last_time)) {
    header_.change_date = date;
    header_.change_time = time;
  } else if (last_time == kHundredthsPerDay) {
    header_.change_date = last_date + 1;
    header_.change_time = 1;
  } else {
    header_.change_date = last_date;
    header_.change_time = last_time + 1;
  }
}

// Changes a copy, so the lock bit and the transaction mark never reach the disk while header_
// keeps its values.
void DataFile::WriteHeader() {
  DataHeader h = header_;
  h.attributes &= static_cast<std::uint16_t>(~kAttrLocked);
  h.transaction_mark = 0;
  auto bytes = EncodeHeader(h, owner_key_);
  WriteBytes(*file_, full_name_, 0, bytes.data(), bytes.size(), ctx_.prompt);
  // Follows the data header: if the program stops between the two writes, the stamps differ and
  // the next Open makes the checksums anew.
  WriteSumsStamp();
}

// Works out counts, live ends and free chain from the slots alone; only record length and data
// offset are taken from the header. The slot in flight is one whose last write may not have been
// finished, 0 meaning none.
DataFile::Repair DataFile::RepairFromSlots(std::uint32_t slot_in_flight) {
  cache_->Clear();
  DataHeader& h = header_;
  const DataHeader before = h;
  Repair repair;
  repair.slots_before = h.record_count;
  IoStatus status = file_->Size(&file_size_);
  if (!status.ok()) throw HostIoFailure(full_name_, status);
  // Only whole slots count. With the data at 1000, a length of 100 and a size of 1250 there are 2
  // slots, and the 50 bytes after 1200 are cut off below.
  const std::uint64_t slots =
      file_size_ > h.data_offset ? (file_size_ - h.data_offset) / h.record_length : 0;
  if (slots > UINT32_MAX) Damaged();
  h.record_count = static_cast<std::uint32_t>(slots);
  const std::uint64_t end = SlotOffset(h.record_count + 1);
  repair.slots_after = h.record_count;
  if (file_size_ > end) {
    IoStatus cut = file_->Truncate(end);
    if (!cut.ok()) throw HostIoFailure(full_name_, cut);
    repair.bytes_cut = file_size_ - end;
    file_size_ = end;
  }
  h.deleted_count = 0;
  h.first_live_record = 0;
  h.last_live_record = 0;
  // Chains the deleted slots in ascending order, each pointing to the one before: 2, 5 and 9 give
  // 2 to 0, 5 to 2, 9 to 5 and a free_head of 9.
  std::uint32_t chain = 0;
  for (std::uint32_t n = 1; n <= h.record_count; ++n) {
    std::array<std::uint8_t, kSlotHeaderSize> b{};
    // Not read through ReadSlotHeader(), which throws on a chain out of range; here such a pointer
    // is simply replaced.
    ReadBytes(*file_, full_name_, SlotOffset(n), b.data(), b.size(), ctx_.prompt);
    SlotHeader slot{b[0], Get32(&b[1])};
    if (!slot.deleted()) {
      if (h.first_live_record == 0) h.first_live_record = n;
      h.last_live_record = n;
      continue;
    }
    ++h.deleted_count;
    // Slots that already point to the right place are not written, so repairing a second time
    // leaves them alone.
    if (slot.chain != chain) {
      slot.chain = chain;
      // The sum goes first: cut short here, the next repair rewrites the same chain
      // pointer, so slot and sum agree again.
      if (n <= sums_covered_) {
        std::vector<std::uint8_t> bytes(h.record_length);
        const std::size_t got =
            ReadBytes(*file_, full_name_, SlotOffset(n), bytes.data(), bytes.size(), ctx_.prompt);
        // Puts the new pointer into the buffer only, so the checksum is that of the slot as it
        // will be after WriteSlotHeader().
        Put32(&bytes[1], chain);
        PutSum(n, std::span(bytes.data(), got));
      }
      WriteSlotHeader(n, slot);
    }
    chain = n;
  }
  h.free_head = chain;
  // Compares counts and positions but not the stamp, which moves at each repair.
  repair.header_changed =
      h.record_count != before.record_count || h.deleted_count != before.deleted_count ||
      h.free_head != before.free_head || h.first_live_record != before.first_live_record ||
      h.last_live_record != before.last_live_record;
  Stamp();
  if (sums_state_ == SumsState::kKept && sums_) {
    // Sums kept with the file stay, so that damage found before the repair is still
    // named after it; the slot in flight and slots they do not cover get theirs now.
    if (slot_in_flight != 0 && slot_in_flight <= std::min(sums_covered_, h.record_count)) {
      ResumSlot(slot_in_flight);
    }
    // Slots past sums_covered_ have no checksum that can be relied on, so theirs is taken from the
    // file as it stands.
    for (std::uint32_t n = sums_covered_ + 1; n <= h.record_count; ++n) ResumSlot(n);
    // Removes checksums of slots that no longer exist.
    if (IoStatus cut = sums_->Truncate(SumOffset(h.record_count + 1)); !cut.ok()) {
      throw HostIoFailure(sums_name_, cut);
    }
    sums_covered_ = h.record_count;
  } else {
    RebuildSums();
  }
  // Writes the new stamp into the header and then into the checksum file, which joins the two
  // again.
  WriteHeader();
  return repair;
}

// --- slot checksums ---------------------------------------------------------------------

void DataFile::OpenSums(const std::string& host_path, bool defer_rebuild) {
  // The checksums lie beside the data file under the same name, with the extension .SUM.
  const std::string path = WithExtension(host_path, ".SUM");
  sums_name_ = ctx_.fs.FullName(path);
  sums_.reset();
  sums_state_ = SumsState::kUnavailable;
  // A sum file is written only by the program that holds the data file for writing, and
  // never through a symbolic link.
  IoStatus status =
      ctx_.fs.Open(path, read_only_ ? OpenMode::kReadOnly : OpenMode::kReadWriteShared, &sums_);
  if (!status.ok()) {
    sums_.reset();
    // A read-only file can be used without checksums, so the state stays kUnavailable; for a
    // writable one the failure is thrown.
    if (read_only_) return;
    throw HostIoFailure(sums_name_, status);
  }
  std::uint64_t size = 0;
  std::array<std::uint8_t, kSumsHeaderSize> bytes{};
  std::size_t got = 0;
  SumsHeader kept;
  // A failed or short read is no error here: it counts as having no usable checksums.
  const bool found = sums_->Size(&size).ok() &&
                     sums_->ReadAt(0, bytes.data(), bytes.size(), &got).ok() &&
                     got == bytes.size() && DecodeSumsHeader(bytes, &kept);
  // An equal stamp shows that data and checksums were last written together. The size test makes
  // sure there is a checksum for each counted slot.
  if (found && kept.record_length == header_.record_length &&
      kept.change_date == header_.change_date && kept.change_time == header_.change_time &&
      size >= SumOffset(header_.record_count + 1)) {
    // Sums past record_count are those of an addition cut short; they are overwritten.
    sums_state_ = SumsState::kKept;
    sums_covered_ = header_.record_count;
    return;
  }
  if (read_only_) {
    sums_.reset();
    return;
  }
  // An empty file never held checksums; one with other contents held some that do not fit.
  sums_state_ = size == 0 ? SumsState::kCreated : SumsState::kRenewed;
  // When deferred, the state is not kKept, and that is what sends RepairFromSlots() to
  // RebuildSums().
  if (!defer_rebuild) RebuildSums();
}

// Takes the bytes on disk as right, whatever they are, so damage from before a rebuild cannot be
// found afterwards.
void DataFile::RebuildSums() {
  if (!sums_ || read_only_) return;
  // The header goes last: a rebuild cut short leaves a file that is made anew again.
  const std::array<std::uint8_t, kSumsHeaderSize> invalid{};
  WriteBytes(*sums_, sums_name_, 0, invalid.data(), invalid.size(), ctx_.prompt);
  std::vector<std::uint8_t> sums;
  // Gathers the checksums in memory, 4 bytes a slot, and writes them in one piece: 1000 slots make
  // 4000 bytes.
  ForEachSlot(kScanBlockBytes, [&](std::uint32_t n, std::span<std::uint8_t> slot, std::size_t got) {
    std::array<std::uint8_t, 4> sum{};
    Put32(sum.data(), SlotChecksum(n, slot.first(got)));
    sums.insert(sums.end(), sum.begin(), sum.end());
  });
  if (!sums.empty()) {
    WriteBytes(*sums_, sums_name_, kSumsHeaderSize, sums.data(), sums.size(), ctx_.prompt);
  }
  // Cuts off what a longer checksum file held beyond the last slot.
  if (IoStatus cut = sums_->Truncate(SumOffset(header_.record_count + 1)); !cut.ok()) {
    throw HostIoFailure(sums_name_, cut);
  }
  sums_covered_ = header_.record_count;
  WriteSumsStamp();
}

// Expects the whole slot as it is on disk, with its header and still enciphered. Without a
// checksum file, or read-only, it does nothing.
void DataFile::PutSum(std::uint32_t n, std::span<const std::uint8_t> slot_on_disk) {
  if (!sums_ || read_only_) return;
  std::array<std::uint8_t, 4> sum{};
  Put32(sum.data(), SlotChecksum(n, slot_on_disk));
  WriteBytes(*sums_, sums_name_, SumOffset(n), sum.data(), sum.size(), ctx_.prompt);
}

// Reads from the file and not from the cache, which holds plain data. It accepts whatever is
// there, so it belongs only after a write to that slot or where no valid checksum exists.
void DataFile::ResumSlot(std::uint32_t n) {
  if (!sums_ || read_only_) return;
  std::vector<std::uint8_t> slot(header_.record_length);
  const std::size_t got =
      ReadBytes(*file_, full_name_, SlotOffset(n), slot.data(), slot.size(), ctx_.prompt);
  PutSum(n, std::span(slot.data(), got));
}

// Marks the checksums as belonging to the data, so they should be up to date before this is
// called.
void DataFile::WriteSumsStamp() {
  if (!sums_ || read_only_) return;
  const auto bytes =
      EncodeSumsHeader({header_.record_length, header_.change_date, header_.change_time});
  WriteBytes(*sums_, sums_name_, 0, bytes.data(), bytes.size(), ctx_.prompt);
}

// An empty result can also mean that there are no checksums to compare with; sums_state() tells
// the two apart. Deleted slots are compared as well.
std::vector<std::uint32_t> DataFile::DamagedRecords() {
  std::vector<std::uint32_t> damaged;
  if (!sums_ || header_.record_count == 0) return damaged;
  std::vector<std::uint8_t> sums(std::size_t{header_.record_count} * 4);
  const std::size_t sums_got =
      ReadBytes(*sums_, sums_name_, kSumsHeaderSize, sums.data(), sums.size(), ctx_.prompt);
  ForEachSlot(kScanBlockBytes, [&](std::uint32_t n, std::span<std::uint8_t> slot, std::size_t got) {
    const std::size_t sum_at = std::size_t{n - 1} * 4;
    // A slot counts as damaged too if its checksum or part of its bytes could not be read. The
    // length test stands first so that Get32 reads only what was fetched; record 3 has its
    // checksum at 8.
    if (sum_at + 4 > sums_got || got < slot.size() ||
        Get32(&sums[sum_at]) != SlotChecksum(n, slot)) {
      damaged.push_back(n);
    }
  });
  return damaged;
}

// Goes through the slot headers in ascending order; a slot that is not in the cache costs one
// small read.
std::vector<std::uint32_t> DataFile::LiveRecords() {
  std::vector<std::uint32_t> live;
  for (std::uint32_t n = 1; n <= header_.record_count; ++n) {
    if (!ReadSlotHeader(n).deleted()) live.push_back(n);
  }
  return live;
}

}  // namespace veska::storage
