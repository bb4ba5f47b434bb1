// Interrupted updates: the power going after every single write of a script, and a
// child process killed with SIGKILL at random moments. After each, the next start must
// open (repairing and rebuilding when the marker says so) into files that pass the full
// check and hold the records of every completed operation, losing at most the one in
// flight.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>

#include "tests/storage/engine_fixture.h"
#include "tests/support/fault_file_system.h"

namespace veska::storage {
namespace {

using Content = std::set<std::pair<std::string, std::string>>;  // (number, english)

// The state the script builds: live records by record number, free slots LIFO.
struct ScriptState {
  std::map<std::uint32_t, std::pair<std::string, std::string>> live;
  std::vector<std::uint32_t> free_slots;
  std::uint32_t record_count = 0;
  Content content() const {
    Content c;
    for (const auto& [n, value] : live) c.insert(value);
    return c;
  }
};

// Operation i of the script, applied to the model and, when given, to the engine.
void ApplyOp(int i, ScriptState& state, Engine* engine) {
  const int kind = state.live.size() < 3 ? 0 : i % 6;
  auto pick = [&] {
    auto it = state.live.begin();
    std::advance(it, static_cast<long>(static_cast<std::size_t>(i) % state.live.size()));
    return it->first;
  };
  auto fill = [&](const std::string& number, const std::string& english) {
    AssignText(engine->PHR.NUMBER(), number);
    AssignText(engine->PHR.PHR_RUSS1(), english);
    AssignText(engine->PHR.R_PROKL(), i % 2 ? "01" : "02");
  };
  if (kind <= 2 || kind == 5) {  // ADD
    std::string number = testing::Number(i + 1), english = "add " + std::to_string(i);
    std::uint32_t n;
    if (!state.free_slots.empty()) {
      n = state.free_slots.back();
      state.free_slots.pop_back();
    } else {
      n = ++state.record_count;
    }
    state.live[n] = {number, english};
    if (engine) {
      engine->PHR.Clear();
      fill(number, english);
      if (engine->PHRASE.ADD() != 0 || engine->PHRASE.POINTER() != n) throw std::logic_error("add");
    }
  } else if (kind == 3) {  // PUT: a new wording, every other time a new number
    std::uint32_t n = pick();
    auto& value = state.live[n];
    if (i % 4 == 1) value.first = testing::Number(50000 + i);
    value.second = "put " + std::to_string(i);
    if (engine) {
      if (engine->PHRASE.GET(n) != 0) throw std::logic_error("get");
      fill(value.first, value.second);
      if (engine->PHRASE.PUT() != 0) throw std::logic_error("put");
    }
  } else {  // DELETE
    std::uint32_t n = pick();
    state.live.erase(n);
    state.free_slots.push_back(n);
    if (engine) {
      if (engine->PHRASE.GET(n) != 0 || engine->PHRASE.DELETE() != 0) {
        throw std::logic_error("delete");
      }
    }
  }
}

class CrashTest : public testing::EngineTest {
 protected:
  Content Reopened() {
    Restart();
    EXPECT_EQ(testing::StartFile(PHRASE()), 0);
    auto problems = Problems(PhraseDecl());
    EXPECT_TRUE(problems.empty()) << problems.front();
    Content content;
    std::vector<std::uint8_t> data(147);
    for (std::uint32_t n : PHRASE().data_file()->LiveRecords()) {
      PHRASE().data_file()->ReadRecord(n, data);
      content.insert({std::string(TrimRight(TextOf(std::span(data).subspan(0, 5)))),
                      std::string(TrimRight(TextOf(std::span(data).subspan(5, 35))))});
    }
    return content;
  }
  // The states after 0, 1, ... `ops` operations of the script.
  static std::vector<Content> States(int ops) {
    ScriptState state;
    std::vector<Content> states{state.content()};
    for (int i = 0; i < ops; ++i) {
      ApplyOp(i, state, nullptr);
      states.push_back(state.content());
    }
    return states;
  }
};

TEST_F(CrashTest, PowerLossAfterAnyWriteLosesAtMostTheOperationInFlight) {
  constexpr int kOps = 24;
  const auto states = States(kOps);
  testing::FaultFileSystem counting(HostFileSystem());
  long total_writes = 0;
  {
    Engine engine(counting, clock_, nullptr, std::string(testing::kTestOwner), dir_.path());
    ASSERT_EQ(testing::StartFile(engine.PHRASE), 0);
    const long start = counting.writes();
    ScriptState state;
    for (int i = 0; i < kOps; ++i) ApplyOp(i, state, &engine);
    total_writes = counting.writes() - start;
  }
  ASSERT_GT(total_writes, kOps);
  for (long cut = 0; cut <= total_writes; ++cut) {
    SCOPED_TRACE("power lost after write " + std::to_string(cut));
    engine_.reset();
    for (auto f : {"DAT/PHRASE.DAT", "DAT/PHRASE.K01", "DAT/PHRASE.K02", "DAT/PHRASE.K03",
                   "DAT/PHRASE.SUM", "DAT/PHRASE.UPD"}) {
      dir_.Remove(f);
    }
    testing::FaultFileSystem faults(HostFileSystem());
    int completed = 0;
    {
      Engine engine(faults, clock_, nullptr, std::string(testing::kTestOwner), dir_.path());
      ASSERT_EQ(testing::StartFile(engine.PHRASE), 0);
      faults.PowerLossAfter(cut);
      ScriptState state;
      try {
        for (; completed < kOps; ++completed) {
          if (faults.power_lost()) break;
          ApplyOp(completed, state, &engine);
        }
      } catch (const std::exception&) {
        // The program would have stopped here; what is on disk is what counts.
      }
    }
    const Content after = Reopened();
    // The operation running when the power went may or may not have reached the disk.
    const int lower = std::max(0, completed - 1);
    EXPECT_TRUE(after == states[lower] || after == states[std::min(kOps, lower + 1)] ||
                after == states[completed])
        << "completed " << completed;
  }
}

TEST_F(CrashTest, KilledProcessLosesAtMostTheOperationInFlight) {
  constexpr int kOps = 400;
  const auto states = States(kOps);
  std::mt19937 rng(20261222);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    engine_.reset();
    for (auto f : {"DAT/PHRASE.DAT", "DAT/PHRASE.K01", "DAT/PHRASE.K02", "DAT/PHRASE.K03",
                   "DAT/PHRASE.SUM", "DAT/PHRASE.UPD"}) {
      dir_.Remove(f);
    }
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      try {
        testing::FakeClock clock;
        Engine engine(HostFileSystem(), clock, nullptr, std::string(testing::kTestOwner),
                      dir_.path());
        if (testing::StartFile(engine.PHRASE) != 0) ::_exit(2);
        ScriptState state;
        for (int i = 0; i < kOps; ++i) {
          ApplyOp(i, state, &engine);
          char done = 'd';
          if (::write(pipe_fds[1], &done, 1) != 1) ::_exit(3);
        }
      } catch (...) {
        ::_exit(4);
      }
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    ::usleep(std::uniform_int_distribution<unsigned>(2000, 60000)(rng));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "child failed with " << WEXITSTATUS(status);
    int completed = 0;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) completed += n;
    ::close(pipe_fds[0]);

    const Content after = Reopened();
    EXPECT_TRUE(after == states[completed] || after == states[std::min(kOps, completed + 1)])
        << "completed " << completed;
    // The reopened files take further work.
    Fill({testing::Number(99999), "after the crash", "01", "x"});
    EXPECT_EQ(PHRASE().ADD(), 0);
  }
}

}  // namespace
}  // namespace veska::storage
