/*
 * Keeps one status line up to date on standard error. The constructor and Update both go through
 * Draw, which writes only when the whole percentage has changed, so frequent updates cost little
 * output.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace veska::tools {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

Progress::Progress(std::string label, std::uint64_t total, bool enabled)
    : label_(std::move(label)), total_(total), enabled_(enabled) {
  if (enabled_) Draw(0);
}

Progress::~Progress() {
  if (enabled_ && last_percent_ >= 0) std::fputs("\n", stderr);
}

void Progress::Update(std::uint64_t done) {
  if (enabled_) Draw(done);
}

void Progress::Draw(std::uint64_t done) {
  constexpr int kWidth = 30;
  // An empty job counts as finished, which also avoids dividing by zero; 1 of 3 gives 33.
  const int percent = total_ == 0 ? 100 : static_cast<int>(done * 100 / total_);
  if (percent == last_percent_) return;
  last_percent_ = percent;
  const int filled = percent * kWidth / 100;
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%% (%llu/%llu)", label_.c_str(), filled,
               "##############################", kWidth - filled, "", percent,
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_));
  std::fflush(stderr);
}

}  // namespace veska::tools
