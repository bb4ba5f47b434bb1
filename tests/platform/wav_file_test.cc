// The WAV reader: the formats it takes (brought to 16 kHz mono) and those it refuses.
#include "platform/wav_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace veska {
namespace {

using ::testing::HasSubstr;

void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A WAV file of `samples` (interleaved when stereo), with an extra chunk before the data.
std::string Wav(int rate, int channels, int bits, const std::vector<std::int16_t>& samples,
                int format = 1) {
  std::string body = "WAVEfmt ";
  Put(body, 16, 4);
  Put(body, static_cast<std::uint32_t>(format), 2);
  Put(body, static_cast<std::uint32_t>(channels), 2);
  Put(body, static_cast<std::uint32_t>(rate), 4);
  Put(body, static_cast<std::uint32_t>(rate * channels * bits / 8), 4);
  Put(body, static_cast<std::uint32_t>(channels * bits / 8), 2);
  Put(body, static_cast<std::uint32_t>(bits), 2);
  body += "LIST";
  Put(body, 3, 4);
  body += "abc";
  body.push_back('\0');  // padded to an even length
  body += "data";
  Put(body, static_cast<std::uint32_t>(samples.size() * 2), 4);
  for (std::int16_t s : samples) Put(body, static_cast<std::uint16_t>(s), 2);
  std::string out = "RIFF";
  Put(out, static_cast<std::uint32_t>(body.size()), 4);
  return out + body;
}

TEST(WavFileTest, ReadsSixteenBitPcmAtSixteenKilohertzMono) {
  std::string problem;
  const std::vector<std::int16_t> samples = {0, 1000, -1000, 32767, -32768};
  EXPECT_EQ(ParseWav(Wav(16000, 1, 16, samples), &problem), samples) << problem;
  // Stereo: the channels averaged.
  EXPECT_EQ(ParseWav(Wav(16000, 2, 16, {100, 300, -50, -150}), &problem),
            (std::vector<std::int16_t>{200, -100}));
  // 32 kHz: every second sample; 22050 Hz (espeak-ng's rate): the length scaled, a ramp
  // kept a ramp.
  EXPECT_EQ(ParseWav(Wav(32000, 1, 16, {0, 5, 10, 15, 20, 25}), &problem),
            (std::vector<std::int16_t>{0, 10, 20}));
  std::vector<std::int16_t> ramp(22050);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::int16_t>(i);
  const auto resampled = ParseWav(Wav(22050, 1, 16, ramp), &problem);
  ASSERT_TRUE(resampled);
  EXPECT_EQ(resampled->size(), 16000u);
  EXPECT_NEAR((*resampled)[8000], 8000 * 22050 / 16000, 1);
}

TEST(WavFileTest, RefusesWhatIsNotSixteenBitPcm) {
  const struct {
    std::string bytes;
    const char* problem;
  } cases[] = {
      {"not a wav file at all", "not a WAV file"},
      {Wav(16000, 1, 8, {0, 0}), "8 bits"},
      {Wav(16000, 1, 16, {0, 0}, 3), "format 3"},
      {Wav(16000, 3, 16, {0, 0, 0}), "3 channel(s)"},
      {Wav(4000, 1, 16, {0, 0}), "4000 Hz"},
      {Wav(16000, 1, 16, {}).substr(0, 24), "no format chunk"},
  };
  for (const auto& c : cases) {
    std::string problem;
    EXPECT_FALSE(ParseWav(c.bytes, &problem));
    EXPECT_THAT(problem, HasSubstr(c.problem));
  }
  std::string problem;
  EXPECT_FALSE(ReadWavFile("/nonexistent/answer.wav", &problem));
  EXPECT_THAT(problem, HasSubstr("/nonexistent/answer.wav cannot be read"));
}

}  // namespace
}  // namespace veska
