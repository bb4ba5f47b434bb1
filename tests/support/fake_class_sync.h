// A class link for tests: the learners linked and their waiting rows are set by the test;
// an exchange may be held until the test releases it, and the test waits on the exchanges
// the worker made (condition variables, no sleeping). The fake itself belongs to the
// sender that runs it; the test keeps the shared Control, which outlives both.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "learning/class_sync.h"

namespace veska::testing {

class FakeClassSync : public learning::ClassSync {
 public:
  struct Control {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<int, long> waiting;        // the linked learners and their rows not yet sent
    bool hold = false;                  // exchanges wait until it is false again
    std::vector<std::string> started;   // "send 1", "pull 3", in order
    std::vector<std::string> finished;  // the same, when they returned
    int active = 0, most_active = 0;    // exchanges under way at once
    bool destroyed = false;
    // What an exchange gives, on the worker and without the lock; unset: a send takes
    // the learner's waiting rows, a pull brings nothing.
    std::function<learning::ClassExchange(int learner)> on_send, on_pull;

    void Set(const std::function<void()>& change) {
      {
        std::lock_guard lock(mutex);
        change();
      }
      changed.notify_all();
    }
    void Release() {
      Set([this] { hold = false; });
    }
    // Waits until `done` holds; fails the test instead of hanging when it never does.
    void WaitUntil(const std::function<bool()>& done) {
      std::unique_lock lock(mutex);
      if (!changed.wait_for(lock, std::chrono::seconds(30), done)) {
        ADD_FAILURE() << "the class link's worker never got there";
      }
    }
    void WaitFinished(std::size_t count) {
      WaitUntil([&] { return finished.size() >= count; });
    }
    void WaitStarted(std::size_t count) {
      WaitUntil([&] { return started.size() >= count; });
    }
    std::vector<std::string> Finished() {
      std::lock_guard lock(mutex);
      return finished;
    }
  };

  explicit FakeClassSync(std::shared_ptr<Control> control) : control_(std::move(control)) {}
  ~FakeClassSync() override {
    control_->Set([this] { control_->destroyed = true; });
  }

  std::optional<long> Waiting(int learner) override {
    std::lock_guard lock(control_->mutex);
    const auto it = control_->waiting.find(learner);
    if (it == control_->waiting.end()) return std::nullopt;
    return it->second;
  }
  learning::ClassExchange Send(int learner) override {
    return Exchange("send", learner, control_->on_send, [&] {
      learning::ClassExchange sent;
      sent.reached = true;
      std::lock_guard lock(control_->mutex);
      sent.rows = std::exchange(control_->waiting[learner], 0);
      return sent;
    });
  }
  learning::ClassExchange Pull(int learner) override {
    return Exchange("pull", learner, control_->on_pull, [] {
      learning::ClassExchange pulled;
      pulled.reached = true;
      return pulled;
    });
  }

 private:
  learning::ClassExchange Exchange(const std::string& kind, int learner,
                                   const std::function<learning::ClassExchange(int)>& given,
                                   const std::function<learning::ClassExchange()>& otherwise) {
    const std::string name = kind + " " + std::to_string(learner);
    std::function<learning::ClassExchange(int)> make;
    {
      std::unique_lock lock(control_->mutex);
      control_->started.push_back(name);
      control_->most_active = std::max(control_->most_active, ++control_->active);
      control_->changed.notify_all();
      control_->changed.wait(lock, [&] { return !control_->hold; });
      make = given;
    }
    learning::ClassExchange result = make ? make(learner) : otherwise();
    control_->Set([&] {
      --control_->active;
      control_->finished.push_back(name);
    });
    return result;
  }

  std::shared_ptr<Control> control_;
};

}  // namespace veska::testing
