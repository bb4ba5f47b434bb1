/*
 * Runs the exchanges of a class link on one worker thread, so that asking for a send or a pull
 * returns without waiting for it. Queue adds the work under the mutex; the worker takes it in
 * order, runs it with the mutex released, and leaves the result until TakeFinished collects it.
 * Waiting bypasses the queue and asks the link directly on the caller's thread.
 */
#include "learning/class_sender.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "learning/card.h"

namespace veska::learning {

// Shared by the sender and its worker; whichever lets go of it last frees it, so an
// exchange left running at exit still has its link and its queue.
struct ClassSender::State {
  explicit State(std::unique_ptr<ClassSync> link) : sync(std::move(link)) {}

  std::unique_ptr<ClassSync> sync;
  std::mutex mutex;
  std::condition_variable wake;   // work queued, or the sender is going
  std::condition_variable ended;  // the worker has stopped taking work
  std::condition_variable idle;   // nothing queued or under way any more
  std::deque<std::pair<Kind, int>> queued;
  std::vector<Finished> finished;
  bool busy = false;  // an exchange is under way
  bool stopping = false;
  bool worker_done = false;
};

namespace {

// A failure becomes a result carrying the error's text, because an exception leaving the worker's
// function would end the program.
ClassExchange Exchange(ClassSync& sync, ClassSender::Kind kind, int learner) {
  try {
    return kind == ClassSender::Kind::kSend ? sync.Send(learner) : sync.Pull(learner);
  } catch (const std::exception& error) {
    ClassExchange failed;
    failed.problem = error.what();
    return failed;
  }
}

bool Linked(ClassSync& sync, int learner) {
  try {
    // A count of zero still means linked: a learner with nothing to send may have something to
    // pull.
    return sync.Waiting(learner).has_value();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

ClassSender::ClassSender(std::unique_ptr<ClassSync> sync, std::chrono::milliseconds exit_wait,
                         std::shared_ptr<PhraseShelf> shelf)
    : state_(std::make_shared<State>(std::move(sync))),
      exit_wait_(exit_wait),
      shelf_(std::move(shelf)) {
  // The worker captures the shared state and not `this`, since it may outlive the sender.
  worker_ = std::thread([state = state_] {
    std::unique_lock lock(state->mutex);
    for (;;) {
      state->wake.wait(lock, [&] { return state->stopping || !state->queued.empty(); });
      // Stopping is tested before the queue, so work still queued at exit is dropped.
      if (state->stopping) break;
      const Kind kind = state->queued.front().first;
      const int learner = state->queued.front().second;
      state->queued.pop_front();
      // Set before the mutex is released; otherwise WaitIdle could find the queue empty and report
      // idle while this exchange runs.
      state->busy = true;
      lock.unlock();
      std::optional<ClassExchange> result;
      if (Linked(*state->sync, learner)) result = Exchange(*state->sync, kind, learner);
      lock.lock();
      state->busy = false;
      if (result) {
        // Only the latest result of a kind and learner is kept, so uncollected results do not pile
        // up.
        std::erase_if(state->finished,
                      [&](const Finished& f) { return f.kind == kind && f.learner == learner; });
        state->finished.push_back({kind, learner, std::move(*result)});
      }
      if (state->queued.empty()) state->idle.notify_all();
    }
    state->worker_done = true;
    state->ended.notify_all();
  });
}

ClassSender::~ClassSender() {
  bool done = false;
  {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
    // Waiting releases the mutex, which the worker needs to finish. An exchange under way is not
    // interrupted, only waited for up to exit_wait_.
    done = state_->ended.wait_for(lock, exit_wait_, [this] { return state_->worker_done; });
  }
  if (done) {
    worker_.join();
  } else {
    worker_.detach();  // it holds the state; the exchange ends on its own
  }
}

void ClassSender::Queue(Kind kind, int learner) {
  std::lock_guard lock(state_->mutex);
  const std::pair<Kind, int> work{kind, learner};
  // Work under way has already left the queue, so the same request made during it is queued and
  // runs again afterwards.
  if (std::find(state_->queued.begin(), state_->queued.end(), work) != state_->queued.end()) {
    return;
  }
  state_->queued.push_back(work);
  state_->wake.notify_all();
}

bool ClassSender::WaitIdle(std::chrono::milliseconds wait) {
  std::unique_lock lock(state_->mutex);
  return state_->idle.wait_for(lock, wait,
                               [this] { return !state_->busy && state_->queued.empty(); });
}

void ClassSender::SendSoon(int learner) { Queue(Kind::kSend, learner); }
void ClassSender::PullSoon(int learner) { Queue(Kind::kPull, learner); }

void ClassSender::SendAllSoon() {
  for (int learner = 1; learner <= kLearnerCount; ++learner) SendSoon(learner);
}

std::optional<long> ClassSender::Waiting(int learner) {
  try {
    return state_->sync->Waiting(learner);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<ClassSender::Finished> ClassSender::TakeFinished(int learner) {
  std::lock_guard lock(state_->mutex);
  std::vector<Finished> taken, others;
  for (Finished& f : state_->finished)
    (f.learner == learner ? taken : others).push_back(std::move(f));
  state_->finished = std::move(others);
  return taken;
}

}  // namespace veska::learning
