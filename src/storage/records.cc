#include "storage/records.h"

#include <algorithm>

namespace veska::storage {

const FileDecl& PhraseDecl() {
  static const FileDecl decl{"PHRASE",
                             "DAT\\PHRASE.DAT",
                             "PHR",
                             0x00A6,
                             147,
                             {{kFieldPicture, "PHR:NUMBER", 0, 5, 1},
                              {kFieldString, "PHR:PHR_RUSS1", 5, 35, 0},
                              {kFieldString, "PHR:PHR_RUSS2", 40, 35, 0},
                              {kFieldString, "PHR:PHR_ENGL1", 75, 35, 0},
                              {kFieldString, "PHR:PHR_ENGL2", 110, 35, 0},
                              {kFieldString, "PHR:R_PROKL", 145, 2, 0}},
                             {{"PHR:KL", kKeyCaseInsensitive, 0, 0, 5, 1},
                              {"PHR:ALPH", kKeyDuplicates | kKeyCaseInsensitive, 1, 5, 35, 2},
                              {"PHR:AFFECT", kKeyDuplicates | kKeyCaseInsensitive, 5, 145, 2, 3}},
                             {"N05"}};
  return decl;
}

const FileDecl& AffektDecl() {
  static const FileDecl decl{
      "AFFEKT",
      "DAT\\AFFEKT.DAT",
      "AFF",
      0x00E6,
      22,
      {{kFieldString, "AFF:NUMB_AFF", 0, 2, 0}, {kFieldString, "AFF:NAME_AFF", 2, 20, 0}},
      {{"AFF:AFF_KEY", kKeyCaseInsensitive, 0, 0, 2, 1}},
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
  if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) {
    base = std::string(dos_name.substr(0, dot));
  }
  return base + std::string(extension);
}

std::string KeyFileDosName(std::string_view data_dos_name, int key_number) {
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string ext = ".K";
  ext += kDigits[(key_number / 36) % 36];
  ext += kDigits[key_number % 36];
  return WithExtension(data_dos_name, ext);
}

std::string KeyValue(const KeyDecl& key, std::span<const std::uint8_t> record_data) {
  std::string value(reinterpret_cast<const char*>(record_data.data()) + key.offset, key.length);
  if (key.flags & kKeyCaseInsensitive) {
    for (char& c : value) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return value;
}

bool IsBlankValue(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) { return c == ' '; });
}

void AssignText(std::span<std::uint8_t> field, std::string_view value) {
  std::size_t n = std::min(field.size(), value.size());
  std::copy_n(value.begin(), n, field.begin());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), ' ');
}

std::string_view TextOf(std::span<const std::uint8_t> field) {
  return {reinterpret_cast<const char*>(field.data()), field.size()};
}

std::string_view TrimRight(std::string_view text) {
  auto end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace veska::storage
