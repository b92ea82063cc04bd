
/*
 * Exercises connections between clients and services, mostly with the service in a child process
 * and otherwise with a listener in the test's own. A message constant ties a name to argument and
 * reply types; an interface maps such messages to handlers, and a listener gives the interface to
 * the connections it accepts. Tests with a child first wait for its signal that the service is
 * there, and then use further signals to let it accept, end or report. Callbacks run on other
 * threads, so tests wait for a semaphore or for the deliveries before they read what a callback
 * wrote.
 */
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <numeric>
#include <optional>
#include <thread>

#include <quodra/Platform/Files/Files.h>
#include <quodra/Platform/Files/SealedMemory.h>
#include <quodra/Platform/Messages/RemoteObject.h>
#include <quodra/Platform/Messages/Transaction.h>
#include <quodra/Platform/Queues/Queue.h>
#include <quodra/Platform/Queues/Semaphore.h>
#include <quodra/Platform/Queues/WorkerPool.h>
#include <tests/Platform/Messages/EchoService.h>

namespace quodra::test {
namespace {

// Sender and handler use the same constant, so the types agree on both sides. A OneWay message has
// no reply: send returns without knowing whether it was handled, while call waits for an answer,
// even for an empty one.
constexpr Message<std::tuple<int, int>(int, int)> divide{"divide:by:reply:"};
constexpr Message<int(int)> later{"later:reply:"};
constexpr Message<OneWay(int)> note{"note:"};
constexpr Message<std::vector<int>()> getNotes{"getNotesWithReply:"};
constexpr Message<void()> poke{"pokeWithReply:"};

struct Notebook {
  void note(int number) { notes.push_back(number); }
  std::vector<int> getNotes() const { return notes; }
  std::vector<int> notes;
};

// The exported object shares ownership of the notebook. Tests use this to see when a connection
// has let go of it: the use count then falls back to 1.
ExportedObject exported(std::shared_ptr<Notebook> notebook) {
  return Interface<Notebook>().on(note, &Notebook::note).on(getNotes, &Notebook::getNotes).boundTo(std::move(notebook));
}

TEST(Connection, CallsAnotherProcess) {
  ChildProcess service({}, [] {
    auto interface = echoInterface();
    interface.on(divide, [](int a, int b) -> Result<std::tuple<int, int>> {
      if (b == 0) return fail(Errno::OutOfDomain, "Division by zero.");
      return std::tuple(a / b, a % b);
    });
    interface.on(later, [](int number, Reply<int> reply) {
      Queue::global().after(Seconds(0.01), [=] {
        // Only the first reply counts. For 1 the caller gets 2, and the -1 that follows must
        // neither replace it nor disturb the connection.
        reply(number + 1);
        reply(-1);
      });
    });
    // The reply is destroyed unused. The caller must then get an error instead of waiting for
    // good.
    interface.on(poke, [](Reply<>) {});
    serveUntilJoined(interface);
  });
  ASSERT_TRUE(service.wait());
  const auto connection = Connection::toService(kService);

  EXPECT_EQ(must(connection->call(divide, 17, 5)), std::tuple(3, 2));
  const auto refused = connection->call(divide, 1, 0);
  ASSERT_TRUE(refused.is(Errno::OutOfDomain));
  EXPECT_EQ(refused.error().localizedDescription(), "Division by zero.");
  // An error that the handler returns travels back with its code and text, but says nothing
  // against the connection, which goes on to serve the calls below.
  EXPECT_FALSE(isConnectionError(refused.error()));
  EXPECT_EQ(must(connection->call(later, 1)), 2);

  // Each of these fails alone: a dropped reply, an unknown message, a wrong type and too large an argument.
  EXPECT_FAILS(connection->call(poke), PlatformError::MessageInvalid);
  EXPECT_FAILS(connection->call(getNotes), PlatformError::MessageInvalid);
  // This uses the name of a message that the service does know, but with a number where it expects
  // text.
  EXPECT_FAILS(connection->call(Message<std::string(int)>{echo.name}, 1), PlatformError::MessageInvalid);
  EXPECT_FAILS(connection->call(echo, std::string(65 << 20, 'x')), PlatformError::MessageInvalid);

  for (const size_t size : {0, 65'000, 66'000, 5'000'000}) {
    const std::string text(size, 'x');
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of text; the size is
    // enough to tell which round failed.
    EXPECT_TRUE(must(connection->call(echo, text)) == text) << size;
  }
}

TEST(Connection, AnAsynchronousCallOutlivesItsConnectionsOwner) {
  const Listener listener = serve(echoInterface());
  const Semaphore done;
  // The only shared pointer here is a temporary that is gone at the end of the statement, so the
  // open call itself has to keep the connection going. The callback holds a copy of the semaphore,
  // and signalling the copy wakes the original.
  Connection::toService(kService)->callAsync(echo, "hello", [done](Result<std::string> reply) {
    EXPECT_EQ(reply.value_or(""), "hello");
    done.signal();
  });
  done.wait();
}

// A service whose socket is bound at once, which accepts connections when told and ends when told again.
ChildProcess notebookServiceThatAcceptsWhenTold() {
  return ChildProcess({}, [] {
    Listener listener = must(Listener::bind(kService));
    parent().signal();
    parent().wait();
    listener.resume(exported(std::make_shared<Notebook>()));
    // Returning would end the process and its listener, so it stays here until the second signal
    // or until it is killed.
    parent().wait();
  });
}

TEST(Connection, KeepsOrderThroughMoreThanTheSocketHolds) {
  ChildProcess service = notebookServiceThatAcceptsWhenTold();
  ASSERT_TRUE(service.wait());

  // The listener is bound but not accepting yet, so all of this has to wait.
  const auto connection = Connection::toService(kService);
  std::vector<int> numbers(10'000);
  std::iota(numbers.begin(), numbers.end(), 0);
  for (const int number : numbers) ASSERT_OK(connection->send(note, number));
  // The question queues up behind the 10,000 notes and gives up after 0.01 seconds. Giving up must
  // harm neither the notes nor the later call, which has to see all numbers in the order they were
  // sent.
  EXPECT_FAILS(connection->callWithTimeout(Seconds(0.01), getNotes), Errno::TimedOut);

  service.signal();
  EXPECT_EQ(must(connection->call(getNotes)), numbers);
}

// Messages that lie in the socket before the service first looks, and that one read cannot take: more than its buffer
// holds, or several that carry descriptors, after which the kernel ends a read. Nothing else arrives to wake the
// service but the last call.
TEST(Connection, ReadsAllThatLiesInTheSocket) {
  static constexpr Message<OneWay(SealedMemory)> keepMemory{"keepMemory:"};
  static constexpr Message<OneWay(std::string)> keepText{"keepText:"};
  static constexpr Message<size_t()> countKept{"countKeptWithReply:"};
  static constexpr size_t kSent = 5;
  const SealedMemory memory = must(SealedMemory::create(asBytes("kept")));
  const std::string text(20'000, 'x');
  const std::function<Result<>(Connection&)> sendings[] = {
      [&](Connection& connection) { return connection.send(keepMemory, memory); },
      [&](Connection& connection) { return connection.send(keepText, text); },
  };
  for (size_t kind = 0; kind < std::size(sendings); ++kind) {
    ChildProcess service({}, [] {
      Listener listener = must(Listener::bind(kService));
      parent().signal();
      parent().wait();
      std::atomic<size_t> kept = 0;
      listener.resume(Interface()
                          .on(keepMemory, [&](const SealedMemory&) { ++kept; })
                          .on(keepText, [&](const std::string&) { ++kept; })
                          .on(countKept, [&] { return kept.load(); }));
      parent().wait();
    });
    ASSERT_TRUE(service.wait());

    const auto connection = Connection::toService(kService);
    for (size_t i = 0; i < kSent; ++i) ASSERT_OK(sendings[kind](*connection)) << kind;
    // This fails because the service has not started to read; it makes the client wait a while
    // with the messages already on their way.
    EXPECT_FAILS(connection->callWithTimeout(Seconds(0.01), countKept), Errno::TimedOut);

    service.signal();
    // The count is right only if the five messages are handled before the question that was sent
    // after them. The limit of 30 seconds turns a service that sleeps on unread messages into a
    // failure instead of a hang.
    EXPECT_EQ(connection->callWithTimeout(Seconds(30), countKept).value_or(0), kSent) << kind;
  }
}

TEST(Connection, ManyThreadsShareOne) {
  ChildProcess service({}, runEchoService);
  ASSERT_TRUE(service.wait());
  const auto connection = Connection::toService(kService);
  std::atomic<int> asynchronousReplies = 0;
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 8; ++thread) {
    threads.emplace_back([&, thread] {
      for (int i = 0; i < 200; ++i) {
        // Thread and round make each text unique, such as "3.17", so a reply handed to the wrong
        // call is noticed.
        const std::string text = format("%d.%d", thread, i);
        connection->callAsync(echo, text, [&, text](Result<std::string> reply) {
          if (reply == text) ++asynchronousReplies;
        });
        EXPECT_EQ(connection->call(echo, text).value_or(""), text);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The callbacks refer to the counter on this stack, so they must all have run before it is read
  // and before the function returns. Eight threads with 200 rounds each make 1600 replies.
  connection->waitForDeliveries();
  EXPECT_EQ(asynchronousReplies, 8 * 200);
}

TEST(Connection, DeliversCallbacksDuringASynchronousCall) {
  ChildProcess service({}, [] {
    Interface<Connection> interface;
    // The object bound to the interface is the client's connection, which arrives as the handler's
    // first argument. While the client still waits for its own call, the service calls it back: 1
    // becomes 2 here, the client answers 20, and that is passed on as the reply.
    interface.on(later, [](Connection& client, int number) { return client.call(later, number + 1); });
    Listener listener = must(Listener::bind(kService));
    listener.resume([&](const std::shared_ptr<Connection>& client) {
      client->setExportedObject(interface.boundTo(client));
      return true;
    });
    parent().signal();
    parent().wait();
  });
  ASSERT_TRUE(service.wait());

  const auto connection = Connection::toService(kService);
  connection->setExportedObject(Interface().on(later, [](int number) { return number * 10; }));
  EXPECT_EQ(must(connection->call(later, 1)), 20);
}

TEST(Connection, LendsAnObjectUntilThePeerLetsGo) {
  static constexpr Message<void(std::optional<RemoteObject>)> count{"countTo:reply:"};
  ChildProcess service({}, [] {
    serveUntilJoined(Interface().on(count, [](std::optional<RemoteObject> delegate) {
      // Without a delegate the loop ends before its first round, so the call with nullopt just
      // succeeds. Otherwise the notes 1, 2 and 3 are sent before the handler returns and its reply
      // goes out.
      for (int i = 1; delegate && i <= 3; ++i) EXPECT_OK(delegate->send(note, i));
    }));
  });
  ASSERT_TRUE(service.wait());

  const auto connection = Connection::toService(kService);
  const auto notebook = std::make_shared<Notebook>();
  EXPECT_OK(connection->call(count, std::nullopt));
  EXPECT_OK(connection->call(count, connection->lend(exported(notebook))));
  // The notes are one-way messages that may still be in delivery when the call returns, so the
  // notebook is read only after they are done.
  connection->waitForDeliveries();
  EXPECT_EQ(notebook->notes, std::vector({1, 2, 3}));
  // The service gives up the object in its own process, and word of that arrives some time after
  // the reply. Hence the check is repeated until the test's pointer is the last one.
  EXPECT_TRUE(eventually([&] { return notebook.use_count() == 1; }));
}

TEST(Connection, PassesSealedMemoryWithoutACopy) {
  static constexpr Message<SealedMemory(SealedMemory)> bounce{"bounce:reply:"};
  ChildProcess service({},
                       [] { serveUntilJoined(Interface().on(bounce, [](SealedMemory memory) { return memory; })); });
  ASSERT_TRUE(service.wait());

  const SealedMemory sent = must(SealedMemory::create(asBytes("snapshot")));
  const SealedMemory received = must(Connection::toService(kService)->call(bounce, sent));
  EXPECT_EQ(asText(received.bytes()), "snapshot");
  // The same inode number means that both descriptors refer to one file; a copy would have an
  // inode of its own.
  EXPECT_EQ(must(fileStatus(received.descriptor())).st_ino, must(fileStatus(sent.descriptor())).st_ino);
}

TEST(Connection, ADispatcherRunsMessagesAtTheSendersPriority) {
  static constexpr Message<std::pair<Priority, bool>()> whereAmI{"whereAmIWithReply:"};
  const Queue queue = Queue::concurrent("test");
  Listener listener = must(Listener::bind(kService));
  listener.resume([&](const std::shared_ptr<Connection>& client) {
    client->setExportedObject(
        Interface().on(whereAmI, [=] { return std::pair(currentPriority(), queue.isCurrent()); }));
    // The dispatcher receives the handling of a message as a block and decides where it runs.
    // Moving it to another queue must not lose the sender's priority, which the handler reports
    // along with whether it runs on that queue.
    client->setDispatcher([=](Block invocation) { queue.async(std::move(invocation)); });
    return true;
  });

  for (const Priority priority : {Priority::Background, Priority::UserInteractive}) {
    const PriorityScope scope(priority);
    EXPECT_EQ(must(Connection::toService(kService)->call(whereAmI)), std::pair(priority, true));
  }
}

// The first message goes to a work queue, and may be run by the thread that read it. The second is handled at once,
// by whichever thread delivers it, and waits for the first: a thread that kept delivering would hold both up.
TEST(Connection, AMessageForAWorkQueueHoldsUpNoLaterDelivery) {
  const Queue queue = Queue::concurrent("test");
  const Semaphore firstHandled, secondEnded;
  std::atomic<int> secondsThatSawTheFirst = 0;
  Listener listener = must(Listener::bind(kService));
  listener.resume([&](const std::shared_ptr<Connection>& client) {
    client->setExportedObject(Interface().on(note, [=, &secondsThatSawTheFirst](int number) {
      // Message 1 signals, and message 2 waits up to 5 seconds for that signal. If the first is
      // stuck behind the second, the wait runs out and the round is not counted.
      if (number == 1) return firstHandled.signal();
      if (firstHandled.waitFor(Seconds(5))) ++secondsThatSawTheFirst;
      secondEnded.signal();
    }));
    // The flag belongs to the dispatcher of one connection. The exchange gives true once, which
    // sends the first message to the queue; later ones are run on the spot.
    client->setDispatcher([=, first = true](Block invocation) mutable {
      if (!std::exchange(first, false)) return invocation();
      const HandOff handOff;
      queue.async(std::move(invocation));
    });
    return true;
  });
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    // A new connection in each round brings a new dispatcher, whose flag is true again.
    const auto connection = Connection::toService(kService);
    EXPECT_OK(connection->send(note, 1));
    EXPECT_OK(connection->send(note, 2));
    // This waits longer than the handler's 5 seconds, so a held-up message ends as a missed count
    // and not as an aborted test.
    ASSERT_TRUE(secondEnded.waitFor(Seconds(20)));
  }
  EXPECT_EQ(secondsThatSawTheFirst, kRounds);
}

TEST(Connection, ABlockedDeliveryHoldsUpNoOtherConnection) {
  constexpr int kBlocked = 20;
  const Semaphore entered, released;
  const Listener listener = serve(echoInterface().on(note, [&](int) {
    entered.signal();
    released.wait();
  }));
  for (int i = 0; i < kBlocked; ++i) {
    EXPECT_OK(Connection::toService(kService)->send(note, i));
    // Waiting for each handler to be entered makes sure that all 20 are blocked at the same time
    // when the service is asked to answer below.
    entered.wait();
  }
  expectServiceAnswers();
  // One signal lets one handler go, so it takes as many signals as there are blocked handlers.
  for (int i = 0; i < kBlocked; ++i) released.signal();
}

TEST(Connection, AMissingOrRefusingServiceInvalidates) {
  Listener listener = must(Listener::bind(kService));
  listener.resume([](const std::shared_ptr<Connection>&) { return false; });

  // A service that turns the connection down, one that does not exist and a name that contains a
  // path all end alike: the connection is invalid for good, and no interruption is reported.
  for (const char* name : {kService, "com.example.missing", "../services/com.example.service"}) {
    const auto connection = Connection::toService(name);
    int invalidations = 0;
    connection->setInvalidationHandler([&] { ++invalidations; });
    connection->setInterruptionHandler([] { ADD_FAILURE(); });
    EXPECT_FAILS(connection->call(echo, ""), PlatformError::ConnectionInvalidated) << name;
    EXPECT_FAILS(connection->send(note, 1), PlatformError::ConnectionInvalidated) << name;
    // The connection has already ended, so invalidating it again must not run the handler a second
    // time. Waiting for the deliveries makes the count final before it is read.
    connection->invalidate();
    connection->waitForDeliveries();
    EXPECT_EQ(invalidations, 1) << name;
  }
}

TEST(Connection, InvalidationFailsOpenCallsButSendsWhatWasSent) {
  constexpr size_t kCount = 5'000;
  Listener listener = must(Listener::bind(kService));
  const auto connection = Connection::toService(kService);
  for (size_t i = 0; i < kCount; ++i) ASSERT_OK(connection->send(note, 1));
  int failures = 0;
  // The comparison gives a bool, so the counter grows by 1 only for the expected error. It also
  // shows that the callback runs exactly once.
  connection->callAsync(getNotes,
                        [&](const auto& reply) { failures += reply.is(PlatformError::ConnectionInvalidated); });
  connection->invalidate();
  connection->waitForDeliveries();
  EXPECT_EQ(failures, 1);

  const auto notebook = std::make_shared<Notebook>();
  const Semaphore clientLeft;
  // The service accepts only now, after the client has invalidated its connection. The 5,000
  // messages must still arrive, followed by the client's departure.
  listener.resume([&](const std::shared_ptr<Connection>& client) {
    client->setExportedObject(exported(notebook));
    // The connection holds this handler and the handler holds the connection. Unless the handler
    // is dropped once the connection has ended, neither is ever freed, and the notebook's use
    // count stays above 1.
    client->setInvalidationHandler([clientLeft, cycle = client] { clientLeft.signal(); });
    return true;
  });
  clientLeft.wait();
  EXPECT_EQ(notebook->notes.size(), kCount);
  EXPECT_TRUE(eventually([&] { return notebook.use_count() == 1; }));
}

TEST(Connection, SurvivesAKilledAndRestartedService) {
  ChildProcess first({}, [] {
    // The handler reports that the call has arrived and then sleeps without replying, so the kill
    // is certain to hit a call that is still open.
    serveUntilJoined(Interface().on(poke, [] {
      parent().signal();
      ::pause();
    }));
  });
  ASSERT_TRUE(first.wait());

  const auto connection = Connection::toService(kService);
  const Semaphore interrupted;
  // At this point no service is there to take the note. It has to be kept and sent to the next
  // one, which reports the 7 back.
  connection->setInterruptionHandler([&] {
    EXPECT_OK(connection->send(note, 7));
    interrupted.signal();
  });
  std::thread caller([&] { EXPECT_FAILS(connection->call(poke), PlatformError::ConnectionInterrupted); });
  // The first wait was for the service to be ready; this one is for the signal from inside the
  // handler. The call needs a thread of its own because it blocks until the kill below.
  EXPECT_TRUE(first.wait());
  first.kill();
  caller.join();
  interrupted.wait();
  // With the service gone, a call fails as interrupted and not as invalidated: the same connection
  // can still reach a service that comes later.
  EXPECT_FAILS(connection->call(echo, ""), PlatformError::ConnectionInterrupted);

  // The dead service's socket is replaced, and the handler's message gets through with no help from here.
  ChildProcess second({}, [] {
    const Listener listener = serve(echoInterface().on(note, [](int number) { parent().send(number); }));
    parent().wait();
  });
  EXPECT_EQ(second.receive<int>(), 7);
  EXPECT_EQ(must(connection->call(echo, "again")), "again");
  // The interruption handler refers to locals of this function, so the connection is ended and its
  // deliveries are finished before they go out of scope.
  connection->invalidate();
  connection->waitForDeliveries();
}

// A client that only calls does not watch its socket between calls, but for a hang-up. It still learns at once that
// the service has gone, also after the watch has waited for room to send, and so does a client that the service may
// call back.
TEST(Connection, AnIdleClientLearnsAtOnceThatTheServiceHasGone) {
  for (const bool mayBeCalledBack : {false, true}) {
    ChildProcess service = notebookServiceThatAcceptsWhenTold();
    ASSERT_TRUE(service.wait());
    const auto connection = Connection::toService(kService);
    // With an exported object the client has to expect messages at any time, which is the second
    // way of watching the socket that this test covers.
    if (mayBeCalledBack) connection->setExportedObject(exported(std::make_shared<Notebook>()));
    const Semaphore interrupted;
    connection->setInterruptionHandler([interrupted] { interrupted.signal(); });
    // More than the socket holds, so the rest goes once the service reads.
    for (int number = 0; number < 10'000; ++number) ASSERT_OK(connection->send(note, number));
    service.signal();
    EXPECT_EQ(must(connection->call(getNotes)).size(), 10'000u);

    service.kill();
    // No call is made after the kill, so the signal can come only from the connection noticing the
    // hang-up by itself.
    EXPECT_TRUE(interrupted.waitFor(Seconds(10))) << mayBeCalledBack;
    connection->invalidate();
    connection->waitForDeliveries();
  }
}

// One connection keeps what it set up for one call's wait into the next: each call still ends by its own deadline,
// and not before its reply when that comes in time.
TEST(Connection, EachCallWaitsUntilItsOwnDeadline) {
  static constexpr Message<int(double)> replyAfter{"replyAfter:reply:"};
  const Listener listener = serve(Interface().on(
      replyAfter, [](double delay, Reply<int> reply) { Queue::global().after(Seconds(delay), [=] { reply(1); }); }));
  const auto connection = Connection::toService(kService);
  struct Case {
    Seconds timeout;
    double delay;
    bool isAnswered;
  };
  // Short, long and endless limits alternate so that a limit left over from the call before would
  // show. If the 0.2 seconds of the second case were kept, the third would fail before its reply
  // comes after 0.4 seconds.
  constexpr Case kCases[] = {
      {Seconds(30), 0, true},   {Seconds(0.2), 3, false}, {Seconds(30), 0.4, true},  {kForever, 0.2, true},
      {Seconds(0.2), 3, false}, {kForever, 0, true},      {Seconds(0.05), 3, false}, {Seconds(0.3), 0.1, true},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& call = kCases[i];
    const auto start = Deadline::clock::now();
    const auto reply = connection->callWithTimeout(call.timeout, replyAfter, call.delay);
    const Seconds waited = Deadline::clock::now() - start;
    if (call.isAnswered) {
      EXPECT_EQ(reply.value_or(0), 1) << i;
    } else {
      EXPECT_FAILS(reply, Errno::TimedOut);
      EXPECT_GE(waited.count(), call.timeout.count()) << i;
      // The reply would take 3 seconds, so ending before 2 proves that the deadline ended the
      // wait.
      EXPECT_LT(waited.count(), 2.0) << i;
    }
  }
}

// A caller that waits for its reply is let go at once when another thread ends the connection, and a signal that
// interrupts its wait costs it nothing.
TEST(Connection, AWaitingCallerIsLetGoByTheEndAloneNotByASignal) {
  static constexpr Message<int()> held{"heldWithReply:"};
  static constexpr Message<OneWay()> release{"release"};
  // The handler stores the reply and returns, which keeps the call open until someone answers or
  // drops it. The two messages can come over different connections and thus on different threads,
  // so the mutex guards the stored reply.
  std::mutex mutex;
  std::optional<Reply<int>> waiting;
  const Semaphore asked;
  const Listener listener = serve(Interface()
                                      .on(held,
                                          [&](Reply<int> reply) {
                                            const std::lock_guard lock(mutex);
                                            waiting = std::move(reply);
                                            asked.signal();
                                          })
                                      .on(release, [&] {
                                        const std::lock_guard lock(mutex);
                                        if (waiting) (*waiting)(7);
                                      }));
  struct sigaction ignoring {};
  // A handler that does nothing still interrupts a blocking system call, which an ignored signal
  // would not. Without SA_RESTART among the flags, the kernel does not resume the call by itself.
  ignoring.sa_handler = [](int) {};
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGUSR1, &ignoring, &previous), 0);

  for (const bool isEnded : {false, true}) {
    const auto connection = Connection::toService(kService);
    std::atomic<pid_t> callerThread = 0;
    std::optional<Result<int>> reply;
    std::thread caller([&] {
      callerThread = ::gettid();
      reply.emplace(connection->callWithTimeout(Seconds(60), held));
    });
    // The caller stores its thread id before it calls, so once the service has been asked, the id
    // is there to build the path from.
    asked.wait();
    // The caller sleeps in its wait for the reply.
    const std::string state = "/proc/self/task/" + std::to_string(callerThread.load()) + "/stat";
    EXPECT_TRUE(eventually([&] {
      const auto bytes = readFile(state);
      const std::string stat = bytes ? std::string(asText(*bytes)) : "";
      // The state letter follows the thread's name, which stands in parentheses and may contain
      // some itself. Searching from the back finds the closing one: in "12 (a) b) S 1" the letter
      // two places after it is "S", for sleeping.
      const size_t end = stat.rfind(')');
      return end != std::string::npos && stat.substr(end + 2, 1) == "S";
    }));
    const auto start = Deadline::clock::now();
    if (isEnded) {
      connection->invalidate();
    } else {
      ::pthread_kill(caller.native_handle(), SIGUSR1);
      // The release goes over a connection of its own and makes the service answer 7. The caller
      // must get this reply although the signal has interrupted its wait.
      ASSERT_OK(Connection::toService(kService)->send(release));
    }
    caller.join();
    EXPECT_LT(Seconds(Deadline::clock::now() - start).count(), 10.0) << isEnded;
    if (isEnded) {
      EXPECT_FAILS(*reply, PlatformError::ConnectionInvalidated);
    } else {
      EXPECT_EQ(reply->value_or(0), 7);
    }
    const std::lock_guard lock(mutex);
    // The stored reply has been used, or its caller is gone. Dropping it lets the next round start
    // with nothing stored.
    waiting.reset();
  }
  ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(Connection, StaysConnectedToAServiceThatComesAndGoes) {
  const auto connection = Connection::toService(kService);
  const Semaphore connected;
  connection->stayConnected([connected] { connected.signal(); });
  for (int round = 0; round < 2; ++round) {
    // With no service there, both ways of sending fail at once, but as interruptions: the
    // connection lives on and is used again in the next round.
    EXPECT_FAILS(connection->call(echo, ""), PlatformError::ConnectionInterrupted);
    EXPECT_FAILS(connection->send(note, 1), PlatformError::ConnectionInterrupted);
    // The listener lives for one round of the loop. Its end is the service going away, and the
    // next round starts by finding it gone.
    const Listener listener = serve(echoInterface());
    connected.wait();
    EXPECT_OK(connection->call(echo, ""));
  }
}

// The first connection is handled on the caller's thread, which may call the service from there.
TEST(Connection, RunsTheFirstConnectionsHandlerOnTheCallingThread) {
  const Listener listener = serve(echoInterface());
  const auto connection = Connection::toService(kService);
  std::optional<std::thread::id> handler;
  std::string echoed;
  connection->stayConnected([&] {
    // The handler may run again for a later connection; only the first run is recorded.
    if (handler) return;
    handler = std::this_thread::get_id();
    echoed = connection->call(echo, "from the handler").value_or("");
  });
  // Nothing is waited for here: the handler, with its call to the service, has to be done by the
  // time stayConnected returns.
  EXPECT_EQ(handler, std::this_thread::get_id());
  EXPECT_EQ(echoed, "from the handler");
  connection->invalidate();
  connection->waitForDeliveries();
}

TEST(Listener, HoldsItsNameAgainstOthersUnderARootOfAnyLength) {
  // The root adds more than 400 characters to the path and the name another 150, while a Unix
  // socket address on Linux has room for 108 bytes. The child process is needed because the root
  // is set through its environment.
  const std::string root = scratchPath(std::string(200, 'r') + "/" + std::string(200, 's'));
  runInChild({.environment = {"QD_ROOT=" + root}}, [] {
    const std::string name(150, 'n');
    const Listener listener = serve(echoInterface(), name);
    // The name is taken even for the same process. The failed attempt must leave the first
    // listener working, so the service is asked once more afterwards.
    const auto second = Listener::bind(name);
    ASSERT_TRUE(second.is(Errno::Busy));
    EXPECT_THAT(second.error().localizedDescription(), testing::HasSubstr("already running"));
    expectServiceAnswers(name);
  });
}

TEST(Transaction, IsCountedUntilEveryCopyIsClosed) {
  Transaction first;
  const Semaphore finish;
  // The block holds a copy, which counts as open on its own until the block has run and is
  // destroyed.
  Queue::global().async([finish, copy = first] { finish.wait(); });
  EXPECT_EQ(Transaction::openCount(), 2u);
  first.close();
  // Closing the same object twice counts once. Otherwise the second close would use up the copy's
  // count, and the check below would find everything closed while the block is still waiting.
  first.close();
  EXPECT_FALSE(Transaction::waitUntilAllClosed(Seconds(0)));
  finish.signal();
  EXPECT_TRUE(Transaction::waitUntilAllClosed(kForever));
}

}  // namespace
}  // namespace quodra::test
