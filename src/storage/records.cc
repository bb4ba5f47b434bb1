/*
 * Builds the declarations of the two record files and turns them into what file and key handling
 * need: host paths, sibling file names and key values cut from raw record bytes. The text helpers
 * at the end convert between space-padded fields and string views. Nothing here opens a file or
 * changes shared state once the declarations are built.
 */
#include "storage/records.h"

#include <algorithm>

namespace veska::storage {

namespace {

FieldDecl Declare(std::uint8_t type, FieldRef field, std::uint16_t picture_number = 0) {
  return {type, field.name, field.offset, field.length, picture_number};
}

// A key of one component, `field`, the field_index-th field of its file.
KeyDecl KeyOn(std::string_view name, std::uint8_t flags, int field_index, FieldRef field,
              int key_number) {
  return {name,      flags, field_index, field.offset, static_cast<std::uint8_t>(field.length),
          key_number};
}

}  // namespace

// Built on the first call and shared afterwards, so the reference stays valid. Each key's field
// index must match the position of its field in the list above it: R_PROKL is sixth, hence 5.
const FileDecl& PhraseDecl() {
  constexpr std::uint8_t kDuplicatesAnyCase = kKeyDuplicates | kKeyCaseInsensitive;
  static const FileDecl decl{
      "PHRASE",
      "DAT\\PHRASE.DAT",
      "PHR",
      0x00A6,
      phr::kDataLength,
      {Declare(kFieldPicture, phr::NUMBER, 1), Declare(kFieldString, phr::PHR_RUSS1),
       Declare(kFieldString, phr::PHR_RUSS2), Declare(kFieldString, phr::PHR_ENGL1),
       Declare(kFieldString, phr::PHR_ENGL2), Declare(kFieldString, phr::R_PROKL)},
      {KeyOn("PHR:KL", kKeyCaseInsensitive, 0, phr::NUMBER, kPhrKL),
       KeyOn("PHR:ALPH", kDuplicatesAnyCase, 1, phr::PHR_RUSS1, kPhrALPH),
       KeyOn("PHR:AFFECT", kDuplicatesAnyCase, 5, phr::R_PROKL, kPhrAFFECT)},
      {"N05"}};
  return decl;
}

const FileDecl& AffektDecl() {
  static const FileDecl decl{
      "AFFEKT",
      "DAT\\AFFEKT.DAT",
      "AFF",
      0x00E6,
      aff::kDataLength,
      {Declare(kFieldString, aff::NUMB_AFF), Declare(kFieldString, aff::NAME_AFF)},
      {KeyOn("AFF:AFF_KEY", kKeyCaseInsensitive, 0, aff::NUMB_AFF, kAffKEY)},
      {}};
  return decl;
}

std::string HostPath(std::string_view dos_name) {
  std::string path(dos_name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string WithExtension(std::string_view dos_name, std::string_view extension) {
  auto dot = dos_name.find_last_of('.');
  auto sep = dos_name.find_last_of("\\/");
  std::string base(dos_name);
  // A dot before the last separator belongs to a directory: "A.B\\C" with ".BLD" gives
  // "A.B\\C.BLD".
  if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) {
    base = std::string(dos_name.substr(0, dot));
  }
  return base + std::string(extension);
}

std::string KeyFileDosName(std::string_view data_dos_name, int key_number) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string ext = ".K";
  // Key 1 gives ".K01" and key 37 gives ".K11". The number must not be negative, and from 1296 on
  // the digits repeat.
  ext += kDigits[(key_number / 36) % 36];
  ext += kDigits[key_number % 36];
  return WithExtension(data_dos_name, ext);
}

std::string KeyValue(const KeyDecl& key, std::span<const std::uint8_t> record_data) {
  // The record must reach at least key.offset + key.length bytes, as the copy checks no bounds.
  // Padding stays, so all values of one key have equal length.
  std::string value(reinterpret_cast<const char*>(record_data.data()) + key.offset, key.length);
  if (key.flags & kKeyCaseInsensitive) {
    for (char& c : value) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return value;
}

bool IsBlankValue(std::string_view value) {
  // An empty value counts as blank too.
  return std::all_of(value.begin(), value.end(), [](char c) { return c == ' '; });
}

void AssignText(std::span<std::uint8_t> field, std::string_view value) {
  std::size_t n = std::min(field.size(), value.size());
  std::copy_n(value.begin(), n, field.begin());
  // Overwrites what a longer earlier value left: "AB" in a five-byte field ends in three spaces.
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), ' ');
}

// The view keeps the padding and is valid only while the record buffer lives.
std::string_view TextOf(std::span<const std::uint8_t> field) {
  return {reinterpret_cast<const char*>(field.data()), field.size()};
}

std::string_view TrimRight(std::string_view text) {
  auto end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace veska::storage
