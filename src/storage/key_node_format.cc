/*
 * Translates a key file's header between its in-memory struct and block 0, and works out how many
 * entries a node can hold. Encoding and decoding loop over the same three offset tables, so the
 * two directions stay in step. EmptyKeyHeader sets what follows from the key and leaves the
 * remaining fields at the struct's defaults, which describe a single empty root leaf.
 */
#include "storage/key_node_format.h"

#include <algorithm>

namespace veska::storage {
namespace {

// Where each header field lies in block 0; encoding and decoding both read these tables.
template <class T>
struct HeaderField {
  std::size_t offset;
  T KeyHeader::*member;
};
constexpr HeaderField<std::uint32_t> kHeader32[] = {
    {0, &KeyHeader::root_node},          {4, &KeyHeader::entry_count},
    {8, &KeyHeader::node_count},         {12, &KeyHeader::last_leaf},
    {16, &KeyHeader::last_entry_record}, {20, &KeyHeader::first_entry_record}};
// Bytes 24 to 27 appear in no table, so they are written as zero and ignored when read.
constexpr HeaderField<std::uint8_t> kHeader8[] = {{28, &KeyHeader::key_flags},
                                                  {29, &KeyHeader::node_capacity},
                                                  {30, &KeyHeader::component_count}};
constexpr HeaderField<std::uint16_t> kHeader16[] = {{31, &KeyHeader::entry_length},
                                                    {33, &KeyHeader::tree_depth}};
static_assert(kHeader16[1].offset + 2 == kKeyHeaderBytes);

}  // namespace

std::uint8_t NodeCapacity(int key_length) {
  // 499 is what a 512-byte node leaves after 13 bytes of count and links. Key length 10 gives 499
  // / 14 = 35 entries.
  return static_cast<std::uint8_t>(std::min(255, 499 / (key_length + 4)));
}

std::vector<std::uint8_t> EncodeKeyHeader(const KeyHeader& h) {
  std::vector<std::uint8_t> block(kNodeSize, 0);
  std::uint8_t* p = block.data();
  for (const auto& f : kHeader32) Put32(p + f.offset, h.*f.member);
  for (const auto& f : kHeader8) p[f.offset] = h.*f.member;
  for (const auto& f : kHeader16) Put16(p + f.offset, h.*f.member);
  return block;
}

KeyHeader DecodeKeyHeader(const std::uint8_t* p) {
  KeyHeader h;
  for (const auto& f : kHeader32) h.*f.member = Get32(p + f.offset);
  for (const auto& f : kHeader8) h.*f.member = p[f.offset];
  for (const auto& f : kHeader16) h.*f.member = Get16(p + f.offset);
  return h;
}

KeyHeader EmptyKeyHeader(const KeyDecl& key) {
  KeyHeader h;
  h.key_flags = key.flags;
  h.node_capacity = NodeCapacity(key.length);
  h.component_count = 1;
  h.entry_length = static_cast<std::uint16_t>(key.length + 4);
  return h;
}

}  // namespace veska::storage
