// The trainer's side of the class link: the exchanges with the class server
// (learning/class_sync.h) run one at a time on a worker thread of their own, so that no
// keystroke waits for the network. SendSoon and PullSoon only queue the work; the main
// thread collects what finished with TakeFinished, which never blocks.
//
// A send or pull asked again before the first one started is asked once. The destructor
// waits at most `exit_wait` for an exchange under way: one still talking to a dead server
// then goes on alone and ends by itself. The worker owns everything it touches (the link
// and its queue), so it never outlives the memory it uses; a send cut short leaves its
// rows waiting, which is safe, since the server takes a send in one transaction.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "learning/class_sync.h"
#include "learning/review_stats.h"

namespace veska::learning {

// The dictionary as the trainer last read it, for the worker's exchanges (a send names
// each review's affect, a pull matches rows to phrases by it): the data files are the
// main thread's, so the worker reads a copy. Empty until the trainer first reads it.
class PhraseShelf {
 public:
  void Put(std::vector<LivePhrase> phrases) {
    std::lock_guard lock(mutex_);
    phrases_ = std::move(phrases);
  }
  std::optional<std::vector<LivePhrase>> Copy() const {
    std::lock_guard lock(mutex_);
    return phrases_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::vector<LivePhrase>> phrases_;
};

class ClassSender {
 public:
  enum class Kind : std::uint8_t { kSend, kPull };
  struct Finished {
    Kind kind = Kind::kSend;
    int learner = 0;
    ClassExchange exchange;
  };

  // `sync`'s Waiting is called on the caller's thread while its Send or Pull may be
  // running on the worker, so it must not share an unguarded connection with them.
  // `shelf`: where ShareDictionary puts the dictionary for `sync` (none: it is not shared).
  explicit ClassSender(std::unique_ptr<ClassSync> sync,
                       std::chrono::milliseconds exit_wait = std::chrono::seconds(3),
                       std::shared_ptr<PhraseShelf> shelf = nullptr);
  ~ClassSender();
  ClassSender(const ClassSender&) = delete;
  ClassSender& operator=(const ClassSender&) = delete;

  // Queue an exchange for `learner` and return at once. A learner linked to no pupil
  // (Waiting gives nullopt when the worker comes to it) is passed by without a result.
  void SendSoon(int learner);
  void PullSoon(int learner);
  // A send for each learner seat that is linked (at the program's start).
  void SendAllSoon();

  // The learner's rows waiting to be sent, read from the local database on this thread;
  // nullopt when the learner is linked to no pupil.
  std::optional<long> Waiting(int learner);

  // The dictionary as the caller read it (number order), for the exchanges to come.
  void ShareDictionary(std::vector<LivePhrase> phrases) {
    if (shelf_) shelf_->Put(std::move(phrases));
  }

  // Waits at most `wait` until no exchange is queued or under way, their results ready for
  // TakeFinished; true when so.
  bool WaitIdle(std::chrono::milliseconds wait);

  // The exchanges of `learner` that finished since the last call, oldest first; of each
  // kind only the newest is kept.
  std::vector<Finished> TakeFinished(int learner);

 private:
  struct State;
  void Queue(Kind kind, int learner);

  std::shared_ptr<State> state_;
  std::chrono::milliseconds exit_wait_;
  std::shared_ptr<PhraseShelf> shelf_;
  std::thread worker_;
};

}  // namespace veska::learning
