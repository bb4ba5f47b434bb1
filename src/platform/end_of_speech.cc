/*
 * Cuts the incoming samples into frames of 160 and drives a small state machine with one level per
 * frame. Feed gathers the frames, FrameLevelDb measures them, and TakeFrame first updates the
 * noise floor, then judges the frame against it. Positions are computed from the frame count, so
 * the chunk sizes do not affect the result.
 */
#include "platform/end_of_speech.h"

#include <algorithm>
#include <cmath>

namespace veska {
namespace {

constexpr int kSamplesPerMs = 16;
constexpr std::size_t kFrameSamples = 10 * kSamplesPerMs;
constexpr std::size_t kFloorFrames = 100;  // one second
constexpr double kQuietestDb = -70;
constexpr double kLoudAboveFloorDb = 12;
constexpr double kKeepAboveFloorDb = 8;
constexpr double kQuietestSpeechDb = -60;
constexpr std::size_t kOnsetWindowFrames = 10;
constexpr int kOnsetLoudFrames = 6;

// The frame must not be empty, as its size is the divisor. Samples all at 16384 give a mean square
// of 0.25, about -6 dB; digital silence returns early because log10(0) is minus infinity.
double FrameLevelDb(std::span<const std::int16_t> frame) {
  double sum = 0;
  for (const std::int16_t sample : frame) sum += static_cast<double>(sample) * sample;
  const double mean_square = sum / static_cast<double>(frame.size()) / (32768.0 * 32768.0);
  if (mean_square <= 0) return kQuietestDb;
  return std::max(kQuietestDb, 10 * std::log10(mean_square));
}

}  // namespace

EndOfSpeech::EndOfSpeech(EndOfSpeechLimits limits) : limits_(limits), floor_db_(kQuietestDb) {
  partial_.reserve(kFrameSamples);
}

EndOfSpeech::State EndOfSpeech::Feed(std::span<const std::int16_t> samples) {
  while (!samples.empty() && !Final(state_)) {
    const std::size_t take = std::min(kFrameSamples - partial_.size(), samples.size());
    // A whole frame is measured in place; only pieces are copied to partial_.
    if (partial_.empty() && take == kFrameSamples) {
      TakeFrame(FrameLevelDb(samples.first(kFrameSamples)));
    } else {
      partial_.insert(partial_.end(), samples.begin(), samples.begin() + take);
      if (partial_.size() == kFrameSamples) {
        TakeFrame(FrameLevelDb(partial_));
        partial_.clear();
      }
    }
    samples = samples.subspan(take);
  }
  return state_;
}

void EndOfSpeech::UpdateFloor(double level_db) {
  recent_levels_.push_back(level_db);
  if (recent_levels_.size() > kFloorFrames) recent_levels_.pop_front();
  floor_db_ = *std::min_element(recent_levels_.begin(), recent_levels_.end());
}

void EndOfSpeech::TakeFrame(double level_db) {
  // The floor includes this frame, so the very first frame is never loud.
  UpdateFloor(level_db);
  const std::int64_t frame_start = frames_ * static_cast<std::int64_t>(kFrameSamples);
  const std::int64_t frame_end = frame_start + static_cast<std::int64_t>(kFrameSamples);
  ++frames_;
  const bool loud = level_db >= floor_db_ + kLoudAboveFloorDb && level_db >= kQuietestSpeechDb;
  // With the floor at -70 a frame is loud from -58, but kept from -60, not -62, as the absolute
  // limit is higher.
  const bool kept = level_db >= floor_db_ + kKeepAboveFloorDb && level_db >= kQuietestSpeechDb;

  if (state_ == State::kWaiting) {
    recent_loud_.push_back(loud);
    if (recent_loud_.size() > kOnsetWindowFrames) recent_loud_.pop_front();
    if (std::count(recent_loud_.begin(), recent_loud_.end(), true) >= kOnsetLoudFrames) {
      const auto first_loud = std::find(recent_loud_.begin(), recent_loud_.end(), true);
      // Counts from the first loud frame to the newest, both included: index 3 of 10 gives 7
      // frames, so speech began 1120 samples before frame_end.
      const auto frames_back = static_cast<std::int64_t>(recent_loud_.end() - first_loud);
      speech_begin_ = frame_end - frames_back * static_cast<std::int64_t>(kFrameSamples);
      speech_end_ = frame_end;
      state_ = State::kSpeaking;
    } else if (frame_end >= std::int64_t{limits_.no_speech_ms} * kSamplesPerMs) {
      state_ = State::kNothingSaid;
      decided_at_ = frame_end;
    }
    return;
  }
  // Speaking.
  if (kept) speech_end_ = frame_end;
  if (frame_end - speech_end_ >= std::int64_t{limits_.silence_ms} * kSamplesPerMs) {
    state_ = State::kEnded;
    decided_at_ = frame_end;
  } else if (frame_end - speech_begin_ >= std::int64_t{limits_.max_speech_ms} * kSamplesPerMs) {
    state_ = State::kTooLong;
    decided_at_ = frame_end;
  }
}

}  // namespace veska
