// The two record files of the system, PHRASE and AFFEKT: their fields, keys and
// attributes, exactly as they are written into (and checked against) the data file
// headers. Record buffers are plain byte arrays in code page 866, space padded.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veska::storage {

inline constexpr std::uint8_t kFieldString = 3;
inline constexpr std::uint8_t kFieldPicture = 4;

inline constexpr std::uint8_t kKeyDuplicates = 0x10;
inline constexpr std::uint8_t kKeyCaseInsensitive = 0x20;
inline constexpr std::uint8_t kKeyBlanksStored = 0x40;

inline constexpr std::uint16_t kAttrLocked = 0x01;
inline constexpr std::uint16_t kAttrOwnerProtected = 0x02;
inline constexpr std::uint16_t kAttrEnciphered = 0x04;
inline constexpr std::uint16_t kAttrMemo = 0x08;
inline constexpr std::uint16_t kAttrRefused = 0x10;
inline constexpr std::uint16_t kAttrReuseDeleted = 0x20;
inline constexpr std::uint16_t kAttrBit40 = 0x40;
inline constexpr std::uint16_t kAttrCreatable = 0x80;

struct FieldDecl {
  std::uint8_t type;      // kFieldString or kFieldPicture
  std::string_view name;  // with prefix, e.g. "PHR:NUMBER"
  std::uint16_t offset;
  std::uint16_t length;
  std::uint16_t picture_number;  // 1-based, 0 none
};

struct KeyDecl {
  std::string_view name;  // e.g. "PHR:ALPH"
  std::uint8_t flags;     // kKeyDuplicates | kKeyCaseInsensitive | kKeyBlanksStored
  int field_index;        // 0-based index of its one component in FileDecl::fields
  std::uint16_t offset;   // of the component in the record data
  std::uint8_t length;    // key length L
  int key_number;         // 1-based; gives the extension .K01, .K02 ...
};

struct FileDecl {
  std::string_view label;     // "PHRASE"
  std::string_view dos_name;  // "DAT\\PHRASE.DAT"
  std::string_view prefix;    // "PHR"
  std::uint16_t attributes;   // 0x00A6 / 0x00E6
  std::uint16_t data_length;  // bytes of record data (147 / 22)
  std::vector<FieldDecl> fields;
  std::vector<KeyDecl> keys;
  std::vector<std::string_view> pictures;  // "N05"
  std::uint16_t record_length() const { return static_cast<std::uint16_t>(data_length + 5); }
};

const FileDecl& PhraseDecl();
const FileDecl& AffektDecl();

// Host path of a declared DOS name: backslashes become slashes ("DAT/PHRASE.DAT").
std::string HostPath(std::string_view dos_name);
// The key file's DOS name: the data file's name with ".K" and two base-36 digits.
std::string KeyFileDosName(std::string_view data_dos_name, int key_number);
// A sibling file with another extension: ("DAT\\PHRASE.DAT", ".BLD") -> "DAT\\PHRASE.BLD".
std::string WithExtension(std::string_view dos_name, std::string_view extension);

// The key value of a record: the component bytes, Latin a-z upper-cased when the key is
// case-insensitive.
std::string KeyValue(const KeyDecl& key, std::span<const std::uint8_t> record_data);
bool IsBlankValue(std::string_view value);

// The record buffers. Field accessors return spans into the buffer.
struct PhraseRecord {
  static constexpr std::size_t kSize = 147;
  std::array<std::uint8_t, kSize> data{};
  PhraseRecord() { Clear(); }
  void Clear() { data.fill(' '); }
  std::span<std::uint8_t> NUMBER() { return {data.data() + 0, 5}; }
  std::span<std::uint8_t> PHR_RUSS1() { return {data.data() + 5, 35}; }    // English, part 1
  std::span<std::uint8_t> PHR_RUSS2() { return {data.data() + 40, 35}; }   // English, part 2
  std::span<std::uint8_t> PHR_ENGL1() { return {data.data() + 75, 35}; }   // Russian, part 1
  std::span<std::uint8_t> PHR_ENGL2() { return {data.data() + 110, 35}; }  // Russian, part 2
  std::span<std::uint8_t> R_PROKL() { return {data.data() + 145, 2}; }     // affect code
};

struct AffectRecord {
  static constexpr std::size_t kSize = 22;
  std::array<std::uint8_t, kSize> data{};
  AffectRecord() { Clear(); }
  void Clear() { data.fill(' '); }
  std::span<std::uint8_t> NUMB_AFF() { return {data.data() + 0, 2}; }
  std::span<std::uint8_t> NAME_AFF() { return {data.data() + 2, 20}; }
};

// Fixed-length text helpers: assign keeps the first bytes that fit and pads with spaces.
void AssignText(std::span<std::uint8_t> field, std::string_view value);
std::string_view TextOf(std::span<const std::uint8_t> field);
std::string_view TrimRight(std::string_view text);

}  // namespace veska::storage
