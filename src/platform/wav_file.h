// Reading the audio the recogniser hears from a WAV file (and writing one, for the tools and
// tests): uncompressed 16-bit PCM, mono
// or stereo (the channels averaged), at any rate from 8000 to 96000 Hz, brought to 16 kHz
// mono by linear interpolation. Anything else is refused with a message saying what the
// file holds and what is wanted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veska {

inline constexpr int kHearingSampleRate = 16000;

// The samples of the WAV file in `bytes`, at 16 kHz mono; nullopt with `problem` set.
std::optional<std::vector<std::int16_t>> ParseWav(std::string_view bytes, std::string* problem);

// ParseWav on the file at `path`.
std::optional<std::vector<std::int16_t>> ReadWavFile(const std::string& path, std::string* problem);

// The bytes of a WAV file holding `samples` (16-bit mono PCM) at `sample_rate`.
std::string WavFileBytes(std::span<const std::int16_t> samples, int sample_rate);

// `samples` at `from_rate` brought to `to_rate` by linear interpolation.
std::vector<std::int16_t> Resample(std::span<const std::int16_t> samples, int from_rate,
                                   int to_rate);

}  // namespace veska
