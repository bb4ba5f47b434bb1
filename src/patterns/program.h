// The state that the procedures share: the screen, the two data files with their record
// buffers, the shared variables (ACTION, MESSAGE, DEVICE, ...) and the host services.
// Every procedure receives it; there are no globals, so tests can run several programs
// side by side.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "patterns/record_file.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/random.h"
#include "platform/settings.h"
#include "screen/screen.h"
#include "storage/records.h"

namespace veska {

class Printer;           // the host printing of platform/printer.h
class Speech;            // the host speech of platform/speech.h
class SpeechRecognizer;  // the host hearing of platform/speech_recognizer.h
class AudioInput;        // where spoken answers come from, platform/audio_input.h

namespace learning {
class ReviewHistory;  // learning/review_history.h
class ClassSender;    // learning/class_sender.h
class PhraseHearing;  // learning/phrase_hearing.h
struct FsrsParameters;
}  // namespace learning

// Opens the learners' review history with the scheduler's parameters; throws
// learning::HistoryError when it cannot. The program opens the database file of the
// working directory; tests give a scratch or in-memory one.
using ReviewHistoryOpener =
    std::function<std::unique_ptr<learning::ReviewHistory>(const learning::FsrsParameters&)>;

// A fixed-length text variable in code page 866, all spaces at the start.
template <std::size_t N>
struct TextVar {
  std::array<std::uint8_t, N> bytes;
  TextVar() { bytes.fill(' '); }
  std::span<std::uint8_t> span() { return bytes; }
  std::string_view view() const {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  }
  void Assign(std::string_view value) { storage::AssignText(bytes, value); }
};

// Typed views of the PHRASE and AFFEKT record buffers.
using storage::AffectFields;
using storage::PhraseFields;

// Key numbers of the two files.
inline constexpr int kKeyKL = storage::kPhrKL;          // PHR:KL, the phrase number
inline constexpr int kKeyALPH = storage::kPhrALPH;      // PHR:ALPH, the first English half
inline constexpr int kKeyAFFECT = storage::kPhrAFFECT;  // PHR:AFFECT, the affect code
inline constexpr int kKeyAFF = storage::kAffKEY;        // AFF:AFF_KEY, the affect code

struct Program {
  Program(Screen& screen_, Clock& clock_, RandomSource& random_, FileSystem& files_,
          RecordFile& phrase, RecordFile& affekt, Printer* printer_ = nullptr)
      : screen(screen_),
        clock(clock_),
        random(random_),
        files(files_),
        PHRASE(phrase),
        AFFEKT(affekt),
        PHR{phrase.buffer()},
        AFF{affekt.buffer()},
        printer(printer_) {}

  Screen& screen;
  Clock& clock;
  RandomSource& random;
  FileSystem& files;  // where reports to a file name go, relative to the working directory
  RecordFile& PHRASE;
  RecordFile& AFFEKT;
  PhraseFields PHR;
  AffectFields AFF;
  Printer* printer;
  Speech* speech = nullptr;  // nullptr: nothing is spoken
  // The review: its history (none: the review says there is no database) and settings:
  // those given outside the program (the environment over veska.conf over the defaults),
  // which the review lays the learner's own over (settings::WithLearnerValues).
  ReviewHistoryOpener open_review_history;
  settings::EffectiveSettings start_settings;
  // Opens the speech anew with other settings (a learner's); none: the speech stays. It
  // replaces `speech`, so no one may keep the old one.
  std::function<void(const SpeechSettings&)> retune_speech;
  // Hearing spoken answers. `open_recognizer` loads the recogniser, which takes a while:
  // it is called on the first spoken answer of the run and what it opened is kept in
  // `recognizer`. `open_audio_input` opens where the answers come from (the microphone,
  // or a recording in its place), kept in `audio_input`. Each gives nullptr with `problem`
  // set when it cannot; without a hook hearing is unavailable. Once one has failed,
  // `hearing_problem` says why and neither is tried again.
  std::function<std::unique_ptr<SpeechRecognizer>(std::string* problem)> open_recognizer;
  std::function<std::unique_ptr<AudioInput>(std::string* problem)> open_audio_input;
  std::shared_ptr<SpeechRecognizer> recognizer;
  std::shared_ptr<AudioInput> audio_input;
  std::string hearing_problem;
  // The dictionary's English wordings with the grammar set on `recognizer` for them: made
  // on the first spoken answer and again when the wordings have changed.
  std::shared_ptr<learning::PhraseHearing> phrase_hearing;
  // The clock was set to another time ($VESKA_NOW): the review works on a trial copy of
  // the history and says so.
  bool review_trial = false;
  // The trial copy was found damaged and made again: the review says so once when it
  // opens, and clears it.
  bool review_trial_remade = false;
  // Work a review left running when it ended (its fitted weights being kept on a worker);
  // held so that it finishes before the program ends.
  std::shared_ptr<void> review_keeping;
  // The class link: the learners' review rows go to the class server, and their pupils'
  // rows from other devices come from it, in the background. nullptr when there is none
  // (no server set up, or built without the PostgreSQL client): the review then shows
  // nothing of a class.
  learning::ClassSender* class_sender = nullptr;

  std::int16_t ACTION = 0;  // 1 add, 2 change, 3 delete; 0 done
  TextVar<30> MESSAGE;
  TextVar<8> DEVICE;
  TextVar<5> NUMB_FROM;
  TextVar<5> NUMB_TO;
  TextVar<2> EMOT_CODE;
  TextVar<1> LEARNER_NUMB;
  TextVar<35> DIAL_L1, DIAL_L2, DIAL_R1, DIAL_R2;
};

}  // namespace veska
