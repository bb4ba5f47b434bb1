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
  std::uint16_t data_length;  // bytes of record data (phr::kDataLength / aff::kDataLength)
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

// A field of a record: where its bytes lie in the record data, and its declared name.
struct FieldRef {
  std::uint16_t offset = 0;
  std::uint16_t length = 0;
  std::string_view name{};
};

// Whether `next` begins where `field` ends.
constexpr bool Follows(FieldRef field, FieldRef next) {
  return next.offset == field.offset + field.length;
}

// The PHRASE record. The field names are those of the data files, which swap the
// languages: PHR_RUSS1 and PHR_RUSS2 hold the English wording, PHR_ENGL1 and PHR_ENGL2
// the Russian.
namespace phr {
inline constexpr std::uint16_t kDataLength = 147;
inline constexpr FieldRef NUMBER{0, 5, "PHR:NUMBER"};           // through the picture N05
inline constexpr FieldRef PHR_RUSS1{5, 35, "PHR:PHR_RUSS1"};    // English, first half
inline constexpr FieldRef PHR_RUSS2{40, 35, "PHR:PHR_RUSS2"};   // English, second half
inline constexpr FieldRef PHR_ENGL1{75, 35, "PHR:PHR_ENGL1"};   // Russian, first half
inline constexpr FieldRef PHR_ENGL2{110, 35, "PHR:PHR_ENGL2"};  // Russian, second half
inline constexpr FieldRef R_PROKL{145, 2, "PHR:R_PROKL"};       // affect code
static_assert(Follows(NUMBER, PHR_RUSS1) && Follows(PHR_RUSS1, PHR_RUSS2) &&
              Follows(PHR_RUSS2, PHR_ENGL1) && Follows(PHR_ENGL1, PHR_ENGL2) &&
              Follows(PHR_ENGL2, R_PROKL) && Follows(R_PROKL, {kDataLength, 0}));
}  // namespace phr

// The AFFEKT record.
namespace aff {
inline constexpr std::uint16_t kDataLength = 22;
inline constexpr FieldRef NUMB_AFF{0, 2, "AFF:NUMB_AFF"};  // affect code
inline constexpr FieldRef NAME_AFF{2, 20, "AFF:NAME_AFF"};
static_assert(Follows(NUMB_AFF, NAME_AFF) && Follows(NAME_AFF, {kDataLength, 0}));
}  // namespace aff

// Key numbers of the two files, from 1 in declaration order.
inline constexpr int kPhrKL = 1;      // PHR:KL, the phrase number
inline constexpr int kPhrALPH = 2;    // PHR:ALPH, the first English half
inline constexpr int kPhrAFFECT = 3;  // PHR:AFFECT, the affect code
inline constexpr int kAffKEY = 1;     // AFF:AFF_KEY, the affect code

// The named fields of a PHRASE record buffer, as spans into the bytes() of `Buffer`.
template <class Buffer>
class PhraseFieldAccess {
 public:
  std::span<std::uint8_t> NUMBER() { return At(phr::NUMBER); }
  std::span<std::uint8_t> PHR_RUSS1() { return At(phr::PHR_RUSS1); }
  std::span<std::uint8_t> PHR_RUSS2() { return At(phr::PHR_RUSS2); }
  std::span<std::uint8_t> PHR_ENGL1() { return At(phr::PHR_ENGL1); }
  std::span<std::uint8_t> PHR_ENGL2() { return At(phr::PHR_ENGL2); }
  std::span<std::uint8_t> R_PROKL() { return At(phr::R_PROKL); }

 private:
  std::span<std::uint8_t> At(FieldRef field) {
    return static_cast<Buffer&>(*this).bytes().subspan(field.offset, field.length);
  }
};

// The named fields of an AFFEKT record buffer, as spans into the bytes() of `Buffer`.
template <class Buffer>
class AffectFieldAccess {
 public:
  std::span<std::uint8_t> NUMB_AFF() { return At(aff::NUMB_AFF); }
  std::span<std::uint8_t> NAME_AFF() { return At(aff::NAME_AFF); }

 private:
  std::span<std::uint8_t> At(FieldRef field) {
    return static_cast<Buffer&>(*this).bytes().subspan(field.offset, field.length);
  }
};

// The record buffers: the bytes of one record, spaces when cleared.
struct PhraseRecord : PhraseFieldAccess<PhraseRecord> {
  static constexpr std::size_t kSize = phr::kDataLength;
  std::array<std::uint8_t, kSize> data{};
  PhraseRecord() { Clear(); }
  void Clear() { data.fill(' '); }
  std::span<std::uint8_t> bytes() { return data; }
};

struct AffectRecord : AffectFieldAccess<AffectRecord> {
  static constexpr std::size_t kSize = aff::kDataLength;
  std::array<std::uint8_t, kSize> data{};
  AffectRecord() { Clear(); }
  void Clear() { data.fill(' '); }
  std::span<std::uint8_t> bytes() { return data; }
};

// Views of record buffers held elsewhere, such as a file's own buffer.
struct PhraseFields : PhraseFieldAccess<PhraseFields> {
  explicit PhraseFields(std::span<std::uint8_t> buffer) : data(buffer) {}
  std::span<std::uint8_t> data;
  std::span<std::uint8_t> bytes() { return data; }
};

struct AffectFields : AffectFieldAccess<AffectFields> {
  explicit AffectFields(std::span<std::uint8_t> buffer) : data(buffer) {}
  std::span<std::uint8_t> data;
  std::span<std::uint8_t> bytes() { return data; }
};

// Fixed-length text helpers: assign keeps the first bytes that fit and pads with spaces.
void AssignText(std::span<std::uint8_t> field, std::string_view value);
std::string_view TextOf(std::span<const std::uint8_t> field);
std::string_view TrimRight(std::string_view text);

}  // namespace veska::storage
