#include "storage/slot_sums.h"

#include <cstring>

#include "storage/coding.h"

namespace veska::storage {
namespace {

constexpr char kMagic[4] = {'V', 'S', 'U', 'M'};

// CRC-32C (Castagnoli), reflected, table-driven: a slot of 152 bytes costs well under a
// microsecond, nothing beside the write it accompanies.
constexpr std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0x82F63B78u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

std::uint32_t Update(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

}  // namespace

std::uint32_t SlotChecksum(std::uint32_t record, std::span<const std::uint8_t> slot_bytes) {
  // The record number takes part, so that a slot written at the wrong place is caught.
  std::array<std::uint8_t, 4> number{};
  Put32(number.data(), record);
  std::uint32_t crc = Update(0xFFFFFFFFu, number.data(), number.size());
  return Update(crc, slot_bytes.data(), slot_bytes.size()) ^ 0xFFFFFFFFu;
}

std::array<std::uint8_t, kSumsHeaderSize> EncodeSumsHeader(const SumsHeader& header) {
  std::array<std::uint8_t, kSumsHeaderSize> b{};
  std::memcpy(b.data(), kMagic, sizeof kMagic);
  Put16(&b[4], kSumsVersion);
  Put16(&b[6], header.record_length);
  Put32(&b[8], header.change_date);
  Put32(&b[12], header.change_time);
  return b;
}

bool DecodeSumsHeader(std::span<const std::uint8_t, kSumsHeaderSize> bytes, SumsHeader* header) {
  if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return false;
  if (Get16(&bytes[4]) != kSumsVersion) return false;
  header->record_length = Get16(&bytes[6]);
  header->change_date = Get32(&bytes[8]);
  header->change_time = Get32(&bytes[12]);
  return true;
}

}  // namespace veska::storage
