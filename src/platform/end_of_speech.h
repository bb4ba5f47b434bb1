// Finding where a spoken answer ends, from the level of the sound alone: fed 16 kHz mono
// samples in chunks of any size, it tells whether the speaker has not begun yet, is speaking,
// or has ended (fell silent after speech), said nothing in time, or went on too long. Pure:
// no clock but the count of samples fed, so a recording gives the same answer every time.
//
// The level is the RMS of each 10 ms frame in dB of full scale, taken as -70 dBFS when
// quieter (a room is never quieter than that for this purpose, and digital silence would
// otherwise make any later hiss loud). The noise floor is the quietest frame of the last
// second, so a steady noise, however loud, is never speech; a noise that starts loud in the
// middle is taken for speech until it has gone on for a second, and then ends like speech.
// A frame is loud 12 dB above the floor (and above -60 dBFS);
// speech begins when 6 frames of 10 are loud, and goes on while frames stay 8 dB above the
// floor (the lower mark keeps a fading word in). It has ended when no frame has been above
// that mark for the silence wait.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace veska {

struct EndOfSpeechLimits {
  // The quiet after speech that ends it. Pauses between words, even a learner's between
  // words he looks for, are mostly shorter; every millisecond of it is waited for before
  // the answer can come.
  int silence_ms = 500;
  int no_speech_ms = 5000;    // from the first sample, nothing said
  int max_speech_ms = 15000;  // from the beginning of speech, too long
};

class EndOfSpeech {
 public:
  enum class State : std::uint8_t {
    kWaiting,      // no speech yet
    kSpeaking,     // speech has begun
    kEnded,        // speech, then the silence wait
    kNothingSaid,  // no speech within no_speech_ms
    kTooLong,      // speech went on for max_speech_ms
  };

  explicit EndOfSpeech(EndOfSpeechLimits limits = {});

  // Takes the next samples; once the state is final (ended, nothing said, too long) it
  // stays so, and the samples after the deciding one are not looked at.
  State Feed(std::span<const std::int16_t> samples);
  State state() const { return state_; }
  static bool Final(State state) { return state > State::kSpeaking; }

  // Counted in samples from the first fed, -1 while unknown: the start of the first loud
  // frame of speech; the end of its last frame above the keep mark; the end of the frame
  // that made the state final.
  std::int64_t speech_begin() const { return speech_begin_; }
  std::int64_t speech_end() const { return speech_end_; }
  std::int64_t decided_at() const { return decided_at_; }
  double noise_floor_db() const { return floor_db_; }

 private:
  void TakeFrame(double level_db);
  void UpdateFloor(double level_db);

  EndOfSpeechLimits limits_;
  State state_ = State::kWaiting;
  std::vector<std::int16_t> partial_;  // the samples of a frame not yet complete
  std::int64_t frames_ = 0;            // complete frames taken
  std::deque<double> recent_levels_;   // the last second's frame levels, for the floor
  double floor_db_;
  std::deque<bool> recent_loud_;  // the last frames' loudness, for the beginning of speech
  std::int64_t speech_begin_ = -1;
  std::int64_t speech_end_ = -1;
  std::int64_t decided_at_ = -1;
};

}  // namespace veska
