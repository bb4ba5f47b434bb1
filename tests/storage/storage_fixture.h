// Shared helpers of the storage tests: a scratch working directory with a DAT
// subdirectory, removed afterwards, and raw access to the bytes of its files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>

namespace veska::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "veska-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    std::filesystem::create_directory(path_ + "/DAT");
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // A host path below the directory: At("DAT/PHRASE.DAT").
  std::string At(const std::string& relative) const { return path_ + "/" + relative; }

  std::vector<std::uint8_t> Read(const std::string& relative) const {
    std::ifstream in(At(relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void Write(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(At(relative), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  std::uintmax_t Size(const std::string& relative) const {
    return std::filesystem::file_size(At(relative));
  }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(At(relative)); }
  void Remove(const std::string& relative) const { std::filesystem::remove(At(relative)); }

 private:
  std::string path_;
};

}  // namespace veska::testing
