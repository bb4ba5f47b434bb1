/*
 * Turns WAV bytes into 16 kHz mono samples, and mono samples back into WAV bytes. ReadWavFile
 * loads the whole file and hands it to ParseWav, which walks the chunks, keeps what the format
 * chunk says, and at the data chunk averages the channels and passes the result to Resample. The
 * format chunk has to come before the data chunk. A failed read returns nullopt with the reason in
 * `problem`, which must not be null; success leaves `problem` untouched.
 */
#include "platform/wav_file.h"

#include <cmath>
#include <fstream>
#include <iterator>

namespace veska {
namespace {

// Goes from the last byte down, so the first byte ends up lowest: 80 3E gives 0x3E80, which is
// 16000. The caller has to make sure that at + count lies within `bytes`.
std::uint32_t LittleEndian(std::string_view bytes, std::size_t at, int count) {
  std::uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

}  // namespace

std::vector<std::int16_t> Resample(std::span<const std::int16_t> samples, int from_rate,
                                   int to_rate) {
  // Empty input must leave here, since samples.size() - 1 below would wrap around.
  if (from_rate == to_rate || samples.empty()) return {samples.begin(), samples.end()};
  const auto count =
      static_cast<std::size_t>(static_cast<double>(samples.size()) * to_rate / from_rate);
  std::vector<std::int16_t> out;
  out.reserve(count);
  const double step = static_cast<double>(from_rate) / to_rate;
  for (std::size_t i = 0; i < count; ++i) {
    const double position = static_cast<double>(i) * step;
    const auto left = static_cast<std::size_t>(position);
    // The last sample has no right neighbour and stands in for it: 0, 100 from 8000 to 16000 Hz
    // gives 0, 50, 100, 100.
    const std::size_t right = std::min(left + 1, samples.size() - 1);
    const double fraction = position - static_cast<double>(left);
    out.push_back(static_cast<std::int16_t>(
        std::lround(samples[left] * (1.0 - fraction) + samples[right] * fraction)));
  }
  return out;
}

std::optional<std::vector<std::int16_t>> ParseWav(std::string_view bytes, std::string* problem) {
  if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE") {
    *problem = "not a WAV file (no RIFF WAVE header)";
    return std::nullopt;
  }
  int format = 0, channels = 0, rate = 0, bits = 0;
  bool have_format = false;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string_view id = bytes.substr(at, 4);
    const std::uint32_t size = LittleEndian(bytes, at + 4, 4);
    const std::size_t body = at + 8;
    const std::size_t available = bytes.size() - body;
    if (id == "fmt ") {
      // Ending the walk here reports a missing format chunk, unless an earlier one was read.
      if (size < 16 || available < 16) break;
      format = static_cast<int>(LittleEndian(bytes, body, 2));
      channels = static_cast<int>(LittleEndian(bytes, body + 2, 2));
      rate = static_cast<int>(LittleEndian(bytes, body + 4, 4));
      bits = static_cast<int>(LittleEndian(bytes, body + 14, 2));
      // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format.
      if (format == 0xFFFE && size >= 26 && available >= 26) {
        format = static_cast<int>(LittleEndian(bytes, body + 24, 2));
      }
      have_format = true;
    } else if (id == "data") {
      // Without the format the samples cannot be interpreted, so the walk ends and the missing
      // format chunk is reported.
      if (!have_format) break;
      if (format != 1 || bits != 16 || channels < 1 || channels > 2 || rate < 8000 ||
          rate > 96000) {
        *problem = "the WAV file holds format " + std::to_string(format) + ", " +
                   std::to_string(bits) + " bits, " + std::to_string(channels) + " channel(s) at " +
                   std::to_string(rate) +
                   " Hz; 16-bit PCM, mono or stereo, 8000 to 96000 Hz is wanted "
                   "(16 kHz mono is best)";
        return std::nullopt;
      }
      // A data chunk longer than the file (a recording cut short) is read as far as it goes.
      const std::size_t frame = 2 * static_cast<std::size_t>(channels);
      // The division drops an incomplete last frame: 10 bytes of stereo, 4 to a frame, give 2
      // frames.
      const std::size_t frames = std::min<std::size_t>(size, available) / frame;
      std::vector<std::int16_t> mono(frames);
      for (std::size_t i = 0; i < frames; ++i) {
        int sum = 0;
        for (int c = 0; c < channels; ++c) {
          sum += static_cast<std::int16_t>(
              LittleEndian(bytes, body + i * frame + 2 * static_cast<std::size_t>(c), 2));
        }
        // The sum is an int, so two 16-bit samples cannot overflow it; the division rounds towards
        // zero, so -3 and 0 give -1.
        mono[i] = static_cast<std::int16_t>(sum / channels);
      }
      return Resample(mono, rate, kHearingSampleRate);
    }
    if (size > available) break;
    at = body + size + (size & 1);  // chunks are padded to an even length
  }
  *problem = have_format ? "the WAV file has no audio data" : "the WAV file has no format chunk";
  return std::nullopt;
}

std::optional<std::vector<std::int16_t>> ReadWavFile(const std::string& path,
                                                     std::string* problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *problem = path + " cannot be read";
    return std::nullopt;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::optional<std::vector<std::int16_t>> samples = ParseWav(bytes, problem);
  // ParseWav does not know the path, so it is put before its message here.
  if (!samples) *problem = path + ": " + *problem;
  return samples;
}

namespace {

void PutLittleEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::string WavFileBytes(std::span<const std::int16_t> samples, int sample_rate) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  const auto rate = static_cast<std::uint32_t>(sample_rate);
  std::string out = "RIFF";
  // The RIFF size counts what follows its own field: 4 bytes of WAVE, 24 of format chunk, 8 of
  // data header, then the samples. 100 samples give 236.
  PutLittleEndian(out, 36 + data_bytes, 4);
  out += "WAVEfmt ";
  PutLittleEndian(out, 16, 4);        // format chunk size
  PutLittleEndian(out, 1, 2);         // PCM
  PutLittleEndian(out, 1, 2);         // mono
  PutLittleEndian(out, rate, 4);      // samples per second
  PutLittleEndian(out, rate * 2, 4);  // bytes per second
  PutLittleEndian(out, 2, 2);         // bytes per sample frame
  PutLittleEndian(out, 16, 2);        // bits per sample
  out += "data";
  PutLittleEndian(out, data_bytes, 4);
  for (std::int16_t sample : samples) {
    // Going through uint16_t keeps the bit pattern of negative samples: -1 is written as FF FF.
    PutLittleEndian(out, static_cast<std::uint16_t>(sample), 2);
  }
  return out;
}

}  // namespace veska
