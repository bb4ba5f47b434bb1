// veska-data say on a temporary working directory: the WAV file of a short and a long
// phrase from the real synthesiser, the phrases it refuses, and its arguments.
#include "veska_say.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/tools/tool_home_fixture.h"

namespace veska::tools {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Every field starts empty or zero, so a file too short to hold a header comes back with no tags
// and fails the first comparisons of the test that reads it.
struct Wav {
  std::string riff, wave, fmt, data_tag;
  std::uint32_t riff_size = 0, fmt_size = 0, rate = 0, byte_rate = 0, data_size = 0;
  std::uint16_t format = 0, channels = 0, block_align = 0, bits = 0;
  std::vector<std::int16_t> samples;
  std::size_t file_size = 0;
};

// Reads the fields at fixed offsets: it expects a 16-byte fmt chunk at byte 12, the data chunk at
// byte 36 and the samples from byte 44, and searches for no other chunks. A file that is missing
// or shorter than 44 bytes yields only its size, so no offset runs past the end.
Wav ReadWav(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  Wav w;
  w.file_size = bytes.size();
  if (bytes.size() < 44) return w;
  // Reads n bytes as a little-endian number, from the highest byte down: 44 AC 00 00 gives
  // 0x0000AC44, which is 44100. The cast to unsigned char keeps a byte such as AC from being
  // sign-extended over the bits above it.
  auto u = [&](std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  w.riff = bytes.substr(0, 4), w.riff_size = u(4, 4), w.wave = bytes.substr(8, 4);
  w.fmt = bytes.substr(12, 4), w.fmt_size = u(16, 4), w.format = u(20, 2), w.channels = u(22, 2);
  w.rate = u(24, 4), w.byte_rate = u(28, 4), w.block_align = u(32, 2), w.bits = u(34, 2);
  w.data_tag = bytes.substr(36, 4), w.data_size = u(40, 4);
  // Runs to the end of the file and not to data_size, which the test compares with the file's size
  // by itself. An odd last byte is left out.
  for (std::size_t at = 44; at + 1 < bytes.size(); at += 2) {
    // The cast brings the sign back: the bytes FF FF are read as 65535 and become -1.
    w.samples.push_back(static_cast<std::int16_t>(u(at, 2)));
  }
  return w;
}

class VeskaSayTest : public ToolHomeTest {
 protected:
  // Fills the dictionary through the real import; the columns are number, English, Russian and
  // affect. A failed ASSERT here leaves only this helper, not the test that called it.
  void Seed(const std::string& tsv) {
    std::ofstream(home_ / "phrases.tsv", std::ios::binary) << tsv;
    std::ostringstream out, err;
    ASSERT_EQ(Import(options_, (home_ / "phrases.tsv").string(), out, err), exit_code::kOk)
        << err.str();
  }
  int RunSay(int phrase, const std::string& wav, std::string* err_text = nullptr) {
    std::ostringstream out, err;
    const int code = Say(options_, SayRequest{phrase, wav}, out, err);
    if (err_text != nullptr) *err_text = err.str();
    return code;
  }
};

TEST_F(VeskaSayTest, WritesAWavOfTheSpokenWordingThatGrowsWithTheText) {
  if (!SpeechLibraryPresent()) GTEST_SKIP() << "built without espeak-ng";
  Seed(
      "1\tHello\tПривет\t01\n"
      "2\tI would like to book a table for two people tonight, please.\t"
      "Я хотел бы заказать столик на двоих на сегодня, пожалуйста.\t05\n");
  std::vector<Wav> wavs;
  for (int phrase : {1, 2}) {
    const fs::path file = home_ / ("phrase" + std::to_string(phrase) + ".wav");
    std::string err;
    ASSERT_EQ(RunSay(phrase, file.string(), &err), exit_code::kOk) << err;
    const Wav w = ReadWav(file);
    SCOPED_TRACE("phrase " + std::to_string(phrase));
    EXPECT_EQ(w.riff, "RIFF");
    EXPECT_EQ(w.wave, "WAVE");
    EXPECT_EQ(w.fmt, "fmt ");
    EXPECT_EQ(w.data_tag, "data");
    // The RIFF size leaves out its own tag and size field, 8 bytes. With 1000 samples the file has
    // 2044 bytes, riff_size is 2036 and data_size 2000.
    EXPECT_EQ(w.riff_size, w.file_size - 8);
    EXPECT_EQ(w.data_size, w.file_size - 44);
    EXPECT_EQ(w.fmt_size, 16u);
    EXPECT_EQ(w.format, 1u);
    EXPECT_EQ(w.channels, 1u);
    EXPECT_EQ(w.bits, 16u);
    EXPECT_EQ(w.block_align, 2u);
    EXPECT_GE(w.rate, 8000u);
    // One channel of 16 bits takes 2 bytes a sample, so a rate of 22050 means 44100 bytes a
    // second.
    EXPECT_EQ(w.byte_rate, w.rate * 2);
    // Not silence: speech reaches a good part of the 16-bit range.
    int peak = 0;
    for (std::int16_t s : w.samples) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 3000);
    wavs.push_back(w);
  }
  // One word lasts well under two seconds; twelve words take several times as long.
  EXPECT_LT(wavs[0].samples.size(), 2 * wavs[0].rate);
  EXPECT_GT(wavs[1].samples.size(), 4 * wavs[0].samples.size());
}

TEST_F(VeskaSayTest, RefusesWhatItCannotSay) {
  std::string err;
  // This must run before Seed, which creates the phrase file: a dictionary that cannot be opened
  // gives kBusy, a phrase that cannot be spoken gives kProblems.
  EXPECT_EQ(RunSay(1, (home_ / "x.wav").string(), &err), exit_code::kBusy);  // no files yet
  EXPECT_THAT(err, ::testing::StartsWith("veska-data: DAT/PHRASE.DAT cannot be opened"));
  Seed("1\t\tТолько русский\t01\n2\tTwo\tДва\t01\n");
  struct Case {
    int phrase;
    const char* says;
  };
  // Each message carries the tool's name, as all of veska-data's do.
  const Case cases[] = {{3, "veska-data: there is no phrase 3\n"},
                        {1, "veska-data: phrase 1 has no English wording\n"}};
  for (const Case& c : cases) {
    EXPECT_EQ(RunSay(c.phrase, (home_ / "x.wav").string(), &err), exit_code::kProblems);
    EXPECT_EQ(err, c.says);
    // The first call above named the same x.wav, so a file left behind by any of the refusals
    // would show here.
    EXPECT_FALSE(fs::exists(home_ / "x.wav"));
  }
}

TEST(VeskaSayArgsTest, TakesAPhraseNumberAndAnOptionalWavFile) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    int phrase;
    std::string wav;
  };
  const Case cases[] = {
      {{"--phrase", "12"}, true, 12, ""},
      {{"--wav", "out.wav", "--phrase", "00007"}, true, 7, "out.wav"},
      {{"--phrase", "99999", "--wav", "a.wav"}, true, 99999, "a.wav"},
      {{}, false, 0, ""},
      {{"--wav", "out.wav"}, false, 0, ""},
      {{"--phrase"}, false, 0, ""},
      {{"--phrase", "0"}, false, 0, ""},
      {{"--phrase", "100000"}, false, 0, ""},
      {{"--phrase", "1x"}, false, 0, ""},
      {{"--phrase", "1", "--phrase", "2"}, false, 0, ""},
      {{"--phrase", "1", "--wav"}, false, 0, ""},
      {{"--phrase", "1", "extra"}, false, 0, ""},
  };
  for (const Case& c : cases) {
    SayRequest request;
    const bool ok = ParseSayArgs(c.args, &request);
    EXPECT_EQ(ok, c.ok) << ::testing::PrintToString(c.args);
    // After a refusal the request is not looked at, so the 0 and the empty name in the refused
    // rows are only placeholders.
    if (ok) {
      EXPECT_EQ(request.phrase, c.phrase);
      EXPECT_EQ(request.wav, c.wav);
    }
  }
}

}  // namespace
}  // namespace veska::tools
