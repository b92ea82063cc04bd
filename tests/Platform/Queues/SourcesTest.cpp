#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <quodra/Platform/Core/FileDescriptor.h>
#include <quodra/Platform/Queues/DescriptorSource.h>
#include <quodra/Platform/Queues/RunLoop.h>
#include <quodra/Platform/Queues/Semaphore.h>
#include <quodra/Platform/Queues/SignalSource.h>
#include <quodra/Platform/Queues/Timer.h>

namespace quodra {
namespace {

using namespace std::chrono_literals;
using Outcome = RunLoop::Outcome;

class Sources : public testing::Test {
 protected:
  Sources() {
    int ends[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends);
    near = FileDescriptor(ends[0]);
    far = FileDescriptor(ends[1]);
  }

  void send(std::string_view text) { ASSERT_EQ(write(far.get(), text.data(), text.size()), ssize(text)); }

  void receiveOne() {
    if (char byte; read(near.get(), &byte, 1) == 1) log += byte;
  }

  // Returns once a block delayed on the queue has run, by when anything that was due there has run as well.
  void letTimePass() {
    const Semaphore passed;
    queue.after(20ms, [passed] { passed.signal(); });
    passed.wait();
  }

  const Queue queue = Queue::serial("sources");
  const Semaphore event;
  FileDescriptor near, far;
  std::string log;
};

TEST_F(Sources, TimersFireByDeadlineRepeatAndCanBeCalledOff) {
  const auto start = Deadline::clock::now();
  Timer repeating;
  queue.sync([&] {
    const Timer destroyed(queue, 0s, [&] { log += "destroyed"; });
    queue.after(kForever, [] { ADD_FAILURE(); });
    queue.after(1ms, [&] { log += "a"; });
    repeating = Timer(
        queue, 5ms,
        [&] {
          if ((log += "r").size() < 4) return;
          repeating.cancel();
          event.signal();
        },
        5ms);
  });
  ASSERT_TRUE(event.waitFor(20s));
  EXPECT_GE(Deadline::clock::now() - start, 15ms);
  letTimePass();
  EXPECT_EQ(log, "arrr");
}

TEST_F(Sources, ADescriptorIsReportedWhileReadyUnlessSuspendedOrCancelled) {
  const DescriptorSource reader(near.get(), Readiness::Readable, queue, [&] { receiveOne(), event.signal(); });
  DescriptorSource writer;
  queue.sync([&] {
    writer = DescriptorSource(near.get(), Readiness::Writable, queue, [&] { writer.cancel(), event.signal(); });
  });
  ASSERT_TRUE(event.waitFor(20s));

  send("ab");
  ASSERT_TRUE(event.waitFor(20s) && event.waitFor(20s));
  reader.suspend();
  send("c");
  letTimePass();
  EXPECT_EQ(log, "ab");
  reader.resume();
  ASSERT_TRUE(event.waitFor(20s));
  reader.cancel();
  send("d");
  letTimePass();
  EXPECT_EQ(log, "abc");
}

TEST_F(Sources, ASignalBecomesABlock) {
  const SignalSource source({SIGUSR1, SIGTERM}, queue, [event = event] { event.signal(); });
  for (const int signal : {SIGTERM, SIGUSR1, SIGTERM}) {
    raise(signal);
    EXPECT_TRUE(event.waitFor(20s));
  }
}

TEST_F(Sources, ARunLoopServesOnlyTheModeItRunsIn) {
  const auto loop = RunLoop::current();
  const RunLoopSource source(near.get(), [&] { receiveOne(); });
  loop.add(source, "io");
  loop.add(source, "io");
  loop.add(source, "also io");
  loop.perform([&] { log += "block "; }, "other");
  const RunLoopTimer timer(1ms, [&] { log += "timer "; });
  loop.add(timer, "other");
  send("abc");

  EXPECT_EQ(RunLoop::runInMode("other", 20s), Outcome::Finished);
  EXPECT_FALSE(timer.isValid());
  EXPECT_EQ(RunLoop::runInMode("io", 20s, RunLoop::Return::AfterSourceHandled), Outcome::HandledSource);
  EXPECT_EQ(RunLoop::runInMode("io", 0s), Outcome::TimedOut);
  loop.remove(source, "io");
  EXPECT_EQ(RunLoop::runInMode("io", 20s), Outcome::Finished);
  source.invalidate();
  EXPECT_EQ(RunLoop::runInMode("also io", 20s), Outcome::Finished);
  EXPECT_EQ(log, "block timer ab");
}

TEST_F(Sources, OtherThreadsWakeStopAndEmptyARunLoop) {
  std::optional<RunLoop> loop;
  const RunLoopSource idle(near.get(), [] {});
  std::thread thread([&] {
    loop = RunLoop::current();
    loop->add(idle);
    event.signal();
    EXPECT_EQ(RunLoop::runInMode(kRunLoopDefaultMode, 20s), Outcome::Stopped);
    event.signal();
    EXPECT_EQ(RunLoop::runInMode(kRunLoopDefaultMode, 20s), Outcome::Finished);
  });
  event.wait();
  EXPECT_FALSE(loop->isCurrent());
  loop->perform([&] { event.signal(); });
  event.wait();
  loop->add(RunLoopTimer(1ms, [&] { event.signal(); }));
  event.wait();
  loop->stop();
  event.wait();
  idle.invalidate();
  thread.join();
}

}  // namespace
}  // namespace quodra
