// Checksums of a data file's record slots, kept in a file of their own beside it
// (DAT\PHRASE.SUM, DAT\AFFEKT.SUM), so that damage to a record -- a flipped byte, a torn
// write, a file cut short -- can be named by its record number while the data and key
// files keep their layouts byte for byte.
//
// Layout (little-endian): a 16-byte header, then one u32 per slot, slot n at byte
// 16 + 4 (n - 1): the CRC-32C of the record number and the slot's bytes as on disk
// (slot header and enciphered data). The header holds "VSUM", a version, the record
// length and the data file's change stamp (date and time) as of the last write of the
// sums: a sum file whose stamp differs from the data file's was not kept together with
// it (missing, older data, a data file replaced by hand) and is made anew from the data
// file as it stands.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace veska::storage {

inline constexpr std::size_t kSumsHeaderSize = 16;
inline constexpr std::uint16_t kSumsVersion = 1;

// The checksum of slot `record` holding `slot_bytes` (as on disk).
std::uint32_t SlotChecksum(std::uint32_t record, std::span<const std::uint8_t> slot_bytes);

struct SumsHeader {
  std::uint16_t record_length = 0;
  std::uint32_t change_date = 0;
  std::uint32_t change_time = 0;
};

std::array<std::uint8_t, kSumsHeaderSize> EncodeSumsHeader(const SumsHeader& header);
// False when the bytes are no sum file header of this version.
bool DecodeSumsHeader(std::span<const std::uint8_t, kSumsHeaderSize> bytes, SumsHeader* header);

inline constexpr std::uint64_t SumOffset(std::uint32_t record) {
  return kSumsHeaderSize + std::uint64_t{record - 1} * 4;
}

}  // namespace veska::storage
