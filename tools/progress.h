// A one-line progress bar on standard error, drawn only when standard error is a
// terminal; otherwise every call does nothing, so scripts and logs stay clean.
#pragma once

#include <cstdint>
#include <string>

namespace veska::tools {

class Progress {
 public:
  // `enabled` is normally StderrIsTerminal(); tests pass false.
  Progress(std::string label, std::uint64_t total, bool enabled);
  ~Progress();  // ends the line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(std::uint64_t done);

 private:
  void Draw(std::uint64_t done);

  std::string label_;
  std::uint64_t total_;
  bool enabled_;
  int last_percent_ = -1;
};

bool StderrIsTerminal();

}  // namespace veska::tools
