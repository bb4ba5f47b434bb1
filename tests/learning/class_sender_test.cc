// The class sender: its exchanges run one at a time in the order asked, each asked once
// while it waits; the main thread takes each learner's results; the end does not wait
// for a server that does not answer, and the exchange left running still has its link.
#include "learning/class_sender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/fake_class_sync.h"

namespace veska::testing {
namespace {

using learning::ClassExchange;
using learning::ClassSender;
using Strings = std::vector<std::string>;

std::shared_ptr<FakeClassSync::Control> Linked(std::initializer_list<int> learners) {
  auto control = std::make_shared<FakeClassSync::Control>();
  for (int learner : learners) control->waiting[learner] = 10 * learner;
  return control;
}

TEST(ClassSenderTest, ExchangesRunOneAtATimeInTheOrderAskedAndOnceWhileWaiting) {
  const auto control = Linked({1, 2});
  control->hold = true;
  ClassSender sender(std::make_unique<FakeClassSync>(control));
  sender.SendSoon(1);
  control->WaitStarted(1);
  sender.PullSoon(1);
  sender.SendSoon(3);  // linked to no pupil: passed by
  sender.SendSoon(2);
  sender.PullSoon(1);
  sender.SendSoon(2);
  sender.SendSoon(1);  // the first has started: this is another
  EXPECT_TRUE(sender.TakeFinished(1).empty()) << "nothing has finished";
  control->Release();
  control->WaitFinished(4);
  EXPECT_EQ(control->Finished(), (Strings{"send 1", "pull 1", "send 2", "send 1"}));
  EXPECT_EQ(control->most_active, 1);

  // The second send of learner 1 is stored after it returned: ask one more exchange of
  // learner 2 and wait for it, which the worker starts only then.
  sender.PullSoon(2);
  control->WaitFinished(5);
  const std::vector<ClassSender::Finished> first = sender.TakeFinished(1);
  ASSERT_EQ(first.size(), 2u) << "of each kind only the newest";
  EXPECT_EQ(first[0].kind, ClassSender::Kind::kPull);
  EXPECT_EQ(first[1].kind, ClassSender::Kind::kSend);
  EXPECT_EQ(first[1].exchange.rows, 0) << "the first send took the rows";
  EXPECT_TRUE(sender.TakeFinished(1).empty()) << "taken once";
  EXPECT_EQ(sender.Waiting(2), 0);
  EXPECT_EQ(sender.Waiting(3), std::nullopt);
}

TEST(ClassSenderTest, TheEndDoesNotWaitForAServerThatDoesNotAnswer) {
  const auto control = Linked({1});
  control->hold = true;
  {
    ClassSender sender(std::make_unique<FakeClassSync>(control), std::chrono::milliseconds(0));
    sender.SendSoon(1);
    control->WaitStarted(1);
    sender.PullSoon(1);
  }
  {
    std::lock_guard lock(control->mutex);
    EXPECT_FALSE(control->destroyed) << "the send under way still has its link";
  }
  control->Release();
  control->WaitUntil([&] { return control->destroyed; });
  EXPECT_EQ(control->Finished(), Strings{"send 1"}) << "the pull not yet started is dropped";
}

TEST(ClassSenderTest, AnExchangeThatThrowsFailsWithItsProblem) {
  const auto control = Linked({4});
  control->on_pull = [](int) -> ClassExchange { throw std::runtime_error("no route to host"); };
  ClassSender sender(std::make_unique<FakeClassSync>(control));
  sender.PullSoon(4);
  sender.SendSoon(4);  // starts once the pull's result is stored
  control->WaitFinished(1);
  const std::vector<ClassSender::Finished> done = sender.TakeFinished(4);
  ASSERT_FALSE(done.empty());
  EXPECT_EQ(done.front().kind, ClassSender::Kind::kPull);
  EXPECT_FALSE(done.front().exchange.reached);
  EXPECT_EQ(done.front().exchange.problem, "no route to host");
}

}  // namespace
}  // namespace veska::testing
