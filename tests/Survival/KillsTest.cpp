// The registry while its daemons die at random moments, under clients that install, uninstall and query. After each
// restart the store must validate, agree with the installer's records and keep every change that a client was told of.
//
// QD_TEST_KILL_ROUNDS sets the number of kills, and QD_TEST_SEED replays their moments.
#include <sys/stat.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <quodra/Platform/Values/Path.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/QDQuery/BundleQueries.h>
#include <tests/Support/ChildProcess.h>
#include <tests/Support/ScratchFiles.h>
#include <tests/Survival/Survival.h>

namespace quodra::test {
namespace {

// Any process may ask about it.
const std::string kShipped = "com.zorvel.TesselMail";

// Holds the clients between two requests while the registry is examined.
class Gate {
 public:
  // Runs `work`, unless the gate is shut for good.
  template <class Work>
  bool pass(Work&& work) {
    std::unique_lock lock(_mutex);
    _changed.wait(lock, [&] { return !_closed; });
    if (_shut) return false;
    ++_busy;
    lock.unlock();
    work();
    lock.lock();
    --_busy;
    _changed.notify_all();
    return true;
  }

  // Returns once no work runs.
  void close() {
    std::unique_lock lock(_mutex);
    _closed = true;
    _changed.wait(lock, [&] { return _busy == 0; });
  }

  void open() { set(false); }
  void shut() { set(true); }

 private:
  void set(bool shut) {
    const std::lock_guard lock(_mutex);
    _closed = false;
    _shut = shut;
    _changed.notify_all();
  }

  std::mutex _mutex;
  std::condition_variable _changed;
  int _busy = 0;
  bool _closed = false;
  bool _shut = false;
};

struct Application {
  std::string identifier;
  bool hasPlugin;
  std::vector<URL> packages;  // Its versions.
};

// What the clients were told last of each application: installed, removed, or nothing when the request failed.
class Ledger {
 public:
  void note(const std::string& identifier, std::optional<bool> installed) {
    const std::lock_guard lock(_mutex);
    _told[identifier] = installed;
    if (installed) ++_acknowledged;
  }

  std::map<std::string, std::optional<bool>> told() const {
    const std::lock_guard lock(_mutex);
    return _told;
  }

  int acknowledged() const {
    const std::lock_guard lock(_mutex);
    return _acknowledged;
  }

 private:
  mutable std::mutex _mutex;
  std::map<std::string, std::optional<bool>> _told;
  int _acknowledged = 0;
};

// Each client has applications of its own, so that its requests for one of them follow each other.
void installAndUninstall(const std::vector<Application>& applications, uint32_t seed, Gate& gate, Ledger& ledger) {
  std::mt19937 random(seed);
  while (gate.pass([&] {
    const Application& application = applications[random() % applications.size()];
    if (random() % 2) {
      const Result<> installed = workspace().installApplication(application.packages[random() % 2]);
      ledger.note(application.identifier, installed ? std::optional(true) : std::nullopt);
    } else {
      const Result<UninstallOutcome> removed = workspace().uninstallApplication(application.identifier);
      ledger.note(application.identifier, removed ? std::optional(false) : std::nullopt);
    }
  })) {
  }
}

// Answers may fail while a daemon is away, but none may be wrong.
Result<bool> askForShippedApplication() {
  const auto proxy = QD_TRY(
      firstResultOfQuery<QDApplicationProxy>(_QDApplicationProxyForIdentifierQuery::queryWithIdentifier(kShipped)));
  return proxy && proxy->isInstalled() && proxy->bundleIdentifier() == kShipped;
}

std::string describe(const std::vector<Application>& applications) {
  std::string text;
  for (const Application& application : applications) {
    text += format("%@: installer %@, registry %@\n", application.identifier,
                   installerHasApplication(application.identifier), registersApplication(application.identifier));
  }
  return text;
}

void expectWhole(const std::vector<Application>& applications, const std::map<std::string, std::optional<bool>>& told) {
  const auto agrees = [&] {
    return std::ranges::all_of(applications, [](const Application& application) {
      const bool installed = installerHasApplication(application.identifier);
      return registersApplication(application.identifier) == installed &&
             (!application.hasPlugin || registersPlugin(application.identifier + ".share") == installed);
    });
  };
  EXPECT_TRUE(eventually(agrees)) << describe(applications);
  for (const auto& [identifier, installed] : told) {
    if (installed) {
      EXPECT_EQ(installerHasApplication(identifier), *installed) << identifier << " was lost";
    }
  }
  EXPECT_TRUE(storesValidate());
}

// The folder of the store file, the sentinel and the recovery file.
std::string storeFolder() { return std::string(deletingLastPathComponent(storePath())); }

// Whether the dirty sentinel went, once the clients are held. A save that comes while a change is still finishing
// leaves the sentinel on the disk until the next change, so one is made now and then: installing `package` again.
bool everythingIsSaved(const URL& package) {
  const std::string sentinel = _QDDefaults::sharedInstance().dbSentinelFileURL()->path();
  auto lastChange = std::chrono::steady_clock::now();
  return eventually([&] {
    if (!fileExists(sentinel)) return true;
    if (std::chrono::steady_clock::now() - lastChange > 2 * _QDDefaults::databaseSaveInterval()) {
      lastChange = std::chrono::steady_clock::now();
      EXPECT_TRUE(workspace().installApplication(package));
    }
    return false;
  });
}

// With `unwritable`, the store's folder refuses every write from a moment when all was saved until after the kill, the
// restart and the checks: saves fail, and no change may be acknowledged, since none can leave its sentinel on the disk.
void killAtRandomMoments(bool unwritable) {
  becomeInstaller();
  std::mt19937 random = seededRandomness();
  const int rounds = setting("QD_TEST_KILL_ROUNDS", 3);
  RunningDevice device({}, {app("Tessel").identifier(kShipped)});

  std::vector<Application> applications;
  for (int i = 0; i < 6; ++i) {
    const std::string name = format("Kill%d", i);
    const auto package = [&](const char* version) {
      return (i % 2 ? app(name) : appWithPlugin(name)).version(version).putIn(name + "-" + version).url();
    };
    applications.push_back({format("com.example.kill%d", i), i % 2 == 0, {package("1"), package("2")}});
  }
  const URL spare = app("KillSpare").putIn("KillSpare").url();  // Installed only to make a change.
  Gate gate;
  Ledger ledger;
  std::atomic<int> answers = 0;
  std::vector<std::thread> clients;
  for (int i = 0; i < 2; ++i) {
    clients.emplace_back(installAndUninstall,
                         std::vector<Application>(applications.begin() + 3 * i, applications.begin() + 3 * i + 3),
                         random(), std::ref(gate), std::ref(ledger));
  }
  clients.emplace_back([&] {
    while (gate.pass([&] {
      const Result<bool> answer = askForShippedApplication();
      if (answer) {
        EXPECT_TRUE(*answer) << "a mapping client was told that the shipped application is missing";
      }
      answers += answer.has_value();
    })) {
    }
  });
  ChildProcess sandboxedClient(sandboxed(), [] {
    std::atomic<bool> going = true;
    std::thread listener([&] {
      while (parent().receive<bool>()) continue;
      going = false;
    });
    int answers = 0, wrong = 0;
    while (going) {
      const Result<bool> answer = askForShippedApplication();
      answers += answer.has_value();
      wrong += answer && !*answer;
    }
    listener.join();
    EXPECT_EQ(wrong, 0) << "a sandboxed client was told that the shipped application is missing";
    parent().send(answers);
  });

  // Long enough at times for the delayed save, so that some kills come while it writes.
  std::uniform_int_distribution<int> workBeforeKill(0, 1200);
  int round = 0;
  for (; round < rounds && !testing::Test::HasFailure(); ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(workBeforeKill(random)));  // A random moment, not a wait.
    if (unwritable) {
      // From a moment at which every change has been saved, so that no sentinel is left to cover the next ones.
      gate.close();
      ASSERT_TRUE(everythingIsSaved(spare));
      ASSERT_EQ(::chmod(storeFolder().c_str(), 0555), 0);
      gate.open();
      std::this_thread::sleep_for(std::chrono::milliseconds(workBeforeKill(random)));
    }
    const bool killsRegistry = random() % 3 != 0;
    SCOPED_TRACE(format("round %@, after a kill of %@", round, killsRegistry ? "qdd" : "platformd"));
    if (killsRegistry) {
      device.qdd().kill();
      device.restartRegistry();
    } else {
      device.platformd().kill();
      device.platformd().start();
    }
    gate.close();
    expectWhole(applications, ledger.told());
    if (unwritable) {
      ASSERT_EQ(::chmod(storeFolder().c_str(), 0755), 0);
    }
    sandboxedClient.send(true);
    gate.open();
  }

  gate.shut();
  for (std::thread& client : clients) client.join();
  sandboxedClient.send(false);
  const int sandboxedAnswers = sandboxedClient.receive<int>();
  std::printf("%d kills, %d acknowledged requests, %d mapped and %d sandboxed answers\n", round, ledger.acknowledged(),
              answers.load(), sandboxedAnswers);
  EXPECT_GT(ledger.acknowledged(), 0);
  EXPECT_GT(answers, 0);
  EXPECT_GT(sandboxedAnswers, 0);
}

// What the registry says of an application, once this process reaches it.
bool registryHas(const std::string& identifier) {
  std::optional<bool> answer;
  EXPECT_TRUE(eventually([&] { return (answer = registersApplication(identifier)).has_value(); }));
  return answer.value_or(false);
}

// The installing process is told that its change succeeded, and qdd is killed at once. Its next answer, and that of the
// restarted qdd, agree with what it was told.
TEST(Kills, AnAcknowledgedChangeIsWhatTheNextAnswersSay) {
  becomeInstaller();
  RunningDevice device({}, {app("Tessel").identifier(kShipped)});
  const std::string identifier = "com.example.told";
  ChildProcess installer(
      {},
      [](URL package, std::string identifier) {
        for (bool installs = true; parent().wait(); installs = !installs) {
          if (installs) {
            EXPECT_OK(workspace().installApplication(package, named(identifier)));
          } else {
            EXPECT_EQ(must(workspace().uninstallApplication(identifier)), UninstallOutcome::Uninstalled);
          }
          parent().signal();
          parent().send(registryHas(identifier));
        }
      },
      app("Told").identifier(identifier).putIn("Told").url(), identifier);
  for (int round = 0; round < 10; ++round) {
    const bool installs = round % 2 == 0;
    SCOPED_TRACE(format("round %@, after %@", round, installs ? "an install" : "an uninstall"));
    installer.signal();
    ASSERT_TRUE(installer.wait());
    device.qdd().kill();
    device.qdd().start();
    EXPECT_EQ(installer.receive<bool>(), installs) << "the installing process";
    _QDContextInvalidate().ignore();
    EXPECT_EQ(registryHas(identifier), installs) << "the restarted qdd";
  }
}

TEST(Kills, TheRegistryKeepsWhatItAcknowledgedAndAgreesWithTheInstaller) { killAtRandomMoments(false); }

// User 0 writes into any folder, so there the daemons run as another user, who owns the device.
TEST(Kills, TheRegistryKeepsWhatItAcknowledgedWhileItsStoreFolderIsUnwritable) {
  if (::geteuid() != 0) return killAtRandomMoments(true);
  giveDeviceTo(kOtherUser);
  ASSERT_EQ(::chown(putDirectory("").c_str(), kOtherUser, kOtherUser), 0);
  runInChild(asUser(), [] { killAtRandomMoments(true); });
}

}  // namespace
}  // namespace quodra::test
