// The recogniser of platform/speech_recognizer.h on PocketSphinx (the 0.8 / 5prealpha
// interface Debian ships: a cmd_ln configuration, ps_set_jsgf_string and ps_set_search,
// ps_start_utt / ps_process_raw / ps_end_utt / ps_get_hyp, the last also during an
// utterance), the grammar read with fsg_model_read. The library's log goes to nowhere:
// it would otherwise write its whole configuration on standard error. The samples are dithered (one
// in four raised by one): synthesised or clean audio with stretches of digital silence otherwise
// leaves the decoder without a path to the grammar's end. The dither is our own, restarted with
// each utterance, rather than the library's, whose random numbers are shared by all its decoders:
// so the same samples are always heard the same way, on any thread.
//
// The beams are wider than the library's (1e-48 for states and phones, 7e-29 for words'
// ends): with the garbage loop beside the phrases, a phrase said with an accent falls
// behind the loop's free phones for a while and was pruned before it could catch up.
// Measured with hear_bench (the even phrase numbers, the garbage phone at 0.2): right
// phrases accepted en-gb 93 -> 95 %, the Russian voice 88 -> 92 %, the words in reverse
// order taken for a phrase 8 -> 3-5 %, for about 1.7 times the decoding time (0.2 of real
// time).
//
// Built without the library, every recogniser is unavailable.
#include "platform/speech_recognizer.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#ifdef VESKA_HAVE_POCKETSPHINX
#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#endif

namespace veska {
namespace {

constexpr const char* kDebianModel = "/usr/share/pocketsphinx/model/en-us";

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

#ifdef VESKA_HAVE_POCKETSPHINX

constexpr const char* kSearchName = "veska";

class PocketSphinxRecognizer : public SpeechRecognizer {
 public:
  PocketSphinxRecognizer(cmd_ln_t* config, ps_decoder_t* decoder)
      : config_(config), decoder_(decoder) {}
  ~PocketSphinxRecognizer() override {
    ps_free(decoder_);
    cmd_ln_free_r(config_);
  }

  std::optional<std::string> Pronunciation(std::string_view word) override {
    char* phones = ps_lookup_word(decoder_, std::string(word).c_str());
    if (phones == nullptr) return std::nullopt;
    std::string result(phones);
    ckd_free(phones);
    return result;
  }

  bool SetGrammar(std::string_view fsg, std::span<const RecognizerWord> words,
                  std::string* problem) override {
    for (const RecognizerWord& word : words) {
      if (Pronunciation(word.word)) continue;
      if (ps_add_word(decoder_, word.word.c_str(), word.phones.c_str(), 0) < 0) {
        *problem = "the word '" + word.word + "' (" + word.phones + ") cannot be added";
        return false;
      }
    }
    const std::string text(fsg);
    FILE* stream = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    fsg_model_t* model = stream == nullptr
                             ? nullptr
                             : fsg_model_read(stream, ps_get_logmath(decoder_),
                                              static_cast<float>(cmd_ln_float_r(config_, "-lw")));
    if (stream != nullptr) fclose(stream);
    // The search keeps its own reference to the grammar.
    const bool set = model != nullptr && ps_set_fsg(decoder_, kSearchName, model) == 0 &&
                     ps_set_search(decoder_, kSearchName) == 0;
    if (model != nullptr) fsg_model_free(model);
    if (!set) {
      *problem = "the grammar of the phrases cannot be used";
      return false;
    }
    have_grammar_ = true;
    return true;
  }

  bool Begin(std::string* problem) override {
    if (!have_grammar_) {
      *problem = "no grammar has been set";
      return false;
    }
    dither_state_ = kDitherSeed;
    if (ps_start_utt(decoder_) != 0) {
      *problem = "the recogniser cannot start an utterance";
      return false;
    }
    return true;
  }

  void Feed(std::span<const std::int16_t> samples) override {
    if (samples.empty()) return;
    dithered_.assign(samples.begin(), samples.end());
    for (std::int16_t& sample : dithered_) {
      // xorshift32: a quarter of its values have both low bits clear.
      dither_state_ ^= dither_state_ << 13;
      dither_state_ ^= dither_state_ >> 17;
      dither_state_ ^= dither_state_ << 5;
      if ((dither_state_ & 3) == 0 && sample < INT16_MAX) ++sample;
    }
    ps_process_raw(decoder_, dithered_.data(), dithered_.size(), 0, 0);
  }

  std::optional<std::string> End(std::string* problem) override {
    if (ps_end_utt(decoder_) != 0) {
      *problem = "the recogniser cannot finish the utterance";
      return std::nullopt;
    }
    int score = 0;
    const char* hypothesis = ps_get_hyp(decoder_, &score);
    return hypothesis == nullptr ? std::string() : std::string(hypothesis);
  }

  std::optional<std::string> Partial() override {
    int score = 0;
    const char* hypothesis = ps_get_hyp(decoder_, &score);
    if (hypothesis == nullptr) return std::nullopt;
    return std::string(hypothesis);
  }

 private:
  cmd_ln_t* config_;
  ps_decoder_t* decoder_;
  bool have_grammar_ = false;
  static constexpr std::uint32_t kDitherSeed = 2463534242u;
  std::uint32_t dither_state_ = kDitherSeed;
  std::vector<std::int16_t> dithered_;
};

#endif  // VESKA_HAVE_POCKETSPHINX

}  // namespace

std::optional<std::string> Recognize(SpeechRecognizer& recognizer,
                                     std::span<const std::int16_t> samples, std::string* problem) {
  if (!recognizer.Begin(problem)) return std::nullopt;
  recognizer.Feed(samples);
  return recognizer.End(problem);
}

std::string RecognizerModelFolder(const settings::EnvLookup& env) {
  const char* folder = env("VESKA_HEAR_MODEL");
  return folder != nullptr && *folder != '\0' ? std::string(folder) : std::string(kDebianModel);
}

bool RecognizerLibraryPresent() {
#ifdef VESKA_HAVE_POCKETSPHINX
  return true;
#else
  return false;
#endif
}

std::unique_ptr<SpeechRecognizer> OpenSpeechRecognizer(const std::string& model_folder,
                                                       std::string* problem) {
  const std::string acoustic = model_folder + "/en-us";
  const std::string dictionary = model_folder + "/cmudict-en-us.dict";
  if (!RecognizerLibraryPresent()) {
    *problem = "built without the speech recogniser (libpocketsphinx-dev)";
    return nullptr;
  }
  if (!IsFolder(acoustic) || !IsFile(acoustic + "/mdef") || !IsFile(dictionary)) {
    *problem = "no speech recognition model in " + model_folder +
               " (the package pocketsphinx-en-us, or VESKA_HEAR_MODEL)";
    return nullptr;
  }
#ifdef VESKA_HAVE_POCKETSPHINX
  err_set_logfp(nullptr);
  cmd_ln_t* config =
      cmd_ln_init(nullptr, ps_args(), 1, "-hmm", acoustic.c_str(), "-dict", dictionary.c_str(),
                  "-samprate", "16000", "-logfn", "/dev/null", "-beam", "1e-80", "-pbeam", "1e-80",
                  "-wbeam", "1e-50", static_cast<char*>(nullptr));
  if (config == nullptr) {
    *problem = "the recogniser's settings were refused";
    return nullptr;
  }
  ps_decoder_t* decoder = ps_init(config);
  if (decoder == nullptr) {
    cmd_ln_free_r(config);
    *problem = "the speech recognition model in " + model_folder + " cannot be loaded";
    return nullptr;
  }
  return std::make_unique<PocketSphinxRecognizer>(config, decoder);
#else
  return nullptr;
#endif
}

}  // namespace veska
