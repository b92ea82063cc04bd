/*
 * Checks how a document reaches an application's inbox: where that inbox lies, how a file is
 * copied or moved into it under a given reader's credentials, and how the copier's callbacks
 * become a result. The handover runs on another thread and reports through a completion, which
 * handOver turns into a plain return value. The copying itself needs platformd, so a test either
 * starts that daemon or checks the error that comes without it.
 */
#include <unistd.h>

#include <future>
#include <thread>

#include <quodra/Base/Defaults.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Server/Opening/DocumentHandover.h>
#include <quodra/Server/Opening/OpenCopierContext.h>
#include <tests/Support/Daemon.h>
#include <tests/Support/LocalRegistry.h>
#include <tests/Support/LogCapture.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {
namespace {

using Inbox = LocalRegistry;

TEST_F(Inbox, LiesInTheContainerOrForAnApplicationWithoutOneInTheDevicesHome) {
  const std::string data = putDirectory("data");
  install(BundleBuilder::application("Notes")
              .identifier("com.example.notes")
              .installerValue(itemKeys::kIsContainerized, true)
              .installerValue(itemKeys::kDataContainer, data));
  // Installed without a data container, so its inbox lies under the device's home, in a directory
  // named after the identifier.
  install(BundleBuilder::application("Clock").identifier("com.example.clock"), itemTypes::kSystem);

  EXPECT_EQ(_QDGetInboxURLForAppIdentifier("com.example.notes"), URL::file(data + "/Documents/Inbox/"));
  EXPECT_EQ(
      _QDGetInboxURLForAppIdentifier("com.example.clock"),
      URL::file(devicePath("/var/device/Library/Application Support/Containers/com.example.clock/Documents/Inbox/")));
  // The identifier becomes part of a path there. Names such as ".." or one with slashes would lead
  // out of the directory, and they get no URL, as does an unknown application.
  for (const std::string_view identifier : {"com.example.none", "", ".", "..", "com.example/../../x"}) {
    EXPECT_FALSE(_QDGetInboxURLForAppIdentifier(identifier)) << identifier;
  }
}

// What the completion was given, and the thread it ran on.
struct Outcome {
  std::optional<URL> copy;
  std::optional<Error> error;
  std::thread::id thread;
};

// Waits until the completion has run. That is why the promise can be a local captured by
// reference, and why a completion that is never called would hang the test.
Outcome handOver(const std::string& source, const std::string& inbox, bool move, const Credentials& reader) {
  std::promise<Outcome> outcome;
  _QDCopyOrMoveFileResource(URL::file(source), "ID", URL::file(inbox, true), move, reader,
                            [&outcome](std::optional<URL> copy, std::optional<Error> error) {
                              outcome.set_value({std::move(copy), std::move(error), std::this_thread::get_id()});
                            });
  return outcome.get_future().get();
}

class Handover : public testing::Test {
 protected:
  // The tests call the server's code in their own process, so the shared defaults must say that it
  // is the server before any handover begins.
  Handover() { _QDDefaults::sharedInstance().setServer(true); }

  const Credentials me{::geteuid(), ::getegid()};
  const std::string inbox = devicePath("/var/device/Containers/Notes/Documents/Inbox");
};

TEST_F(Handover, CopiesOrMovesTheDocumentIntoTheInboxOnAThreadOfItsOwn) {
  Daemon platformd("platformd");
  const std::string document = putFile("Diary.txt", "dear diary");
  const Outcome copied = handOver(document, inbox, false, me);
  EXPECT_EQ(copied.copy, URL::file(inbox + "/Diary.txt"));
  EXPECT_FALSE(copied.error);
  EXPECT_NE(copied.thread, std::this_thread::get_id());
  EXPECT_TRUE(fileExists(document));

  // Diary.txt is still in the inbox from the copy, so the moved document becomes Diary-2.txt and
  // does not replace it. Only the move takes the source away.
  const Outcome moved = handOver(document, inbox, true, me);
  EXPECT_EQ(moved.copy, URL::file(inbox + "/Diary-2.txt"));
  EXPECT_EQ(contentsOf(inbox + "/Diary-2.txt"), "dear diary");
  EXPECT_FALSE(fileExists(document));
}

TEST_F(Handover, PassesOnWhyTheCopyFailed) {
  // Readable by its owner alone, which is what makes the handover for user 54321 fail further
  // down.
  const std::string document = putFile("Diary.txt", "dear diary", 0600);
  // Held in an optional so that the capture can be ended before platformd is started.
  std::optional<LogCapture> log(std::in_place);
  const Outcome unreached = handOver(document, inbox, false, me);
  EXPECT_FALSE(unreached.copy);
  EXPECT_EQ(unreached.error, makeError(PortError::UnknownService));
  EXPECT_EQ(unreached.error->localizedDescription(), "Could not look up BGL service");
  // The error is as it must be; the log says which daemon is missing, and where.
  EXPECT_TRUE(
      log->shows(format("platformd is not running on the device at %@: nothing answers for its service", deviceRoot())))
      << log->text();
  log.reset();

  Daemon platformd("platformd");
  // The file can be read by this process but not by the given reader, and it is the reader's
  // rights that count. Nothing may be left in the inbox after the refusal.
  const Outcome refused = handOver(document, inbox, false, {54321, 54321});
  EXPECT_FALSE(refused.copy);
  EXPECT_EQ(refused.error, makeError(Errno::AccessDenied));
  EXPECT_FALSE(fileExists(inbox + "/Diary.txt"));

  // A copier that cannot be started has nothing to say, which is an error too.
  const Outcome unstarted = handOver("/" + std::string(1100, 'x'), inbox, false, me);
  EXPECT_FALSE(unstarted.copy);
  EXPECT_EQ(unstarted.error, makeError(Errno::IO));
}

TEST(OpenCopierCallback, KeepsWhatTheTypeCallsForAndStopsTheWait) {
  const URL copy = URL::file("/inbox/Diary.txt");
  const Error error = makeError(Errno::NoSpace);
  // The callback is given both the URL and the error each time, and the type decides which is
  // kept: 1 keeps the URL, 3 the error, 2 and 7 neither.
  struct Case {
    uint32_t type;
    std::optional<URL> url;
    std::optional<Error> error;
  } cases[] = {
      {1, copy, std::nullopt},
      {3, std::nullopt, error},
      {2, std::nullopt, std::nullopt},
      {7, std::nullopt, std::nullopt},
  };
  for (const Case& each : cases) {
    _QDOpenCopierContext context;
    // Only queued here; it runs inside the wait below, in the same mode.
    RunLoop::current().perform([&] { _QDOpenCopierCallback(context, BGLCopierCallbackType{each.type}, copy, error); },
                               kQDOpenCallbackWaitMode);
    // The wait has no time limit, so it ends as Stopped only because the callback stops the loop.
    // A type that did not stop it would hang the test.
    EXPECT_EQ(RunLoop::runInMode(kQDOpenCallbackWaitMode, kForever), RunLoop::Outcome::Stopped);
    EXPECT_EQ(context.callbackType, BGLCopierCallbackType{each.type});
    EXPECT_EQ(context.destURL, each.url);
    EXPECT_EQ(context.error, each.error);
  }
}

}  // namespace
}  // namespace quodra::test
