// Many clients, some mapping the database and some sandboxed, ask the registry while it installs, uninstalls and
// rebuilds. No answer may be wrong or missing, and once the clients have gone the daemons hold no more descriptors,
// threads or memory than after the same load before.
//
// QD_TEST_LOAD_CLIENTS sets the number of clients.
#include <thread>

#include <quodra/Base/Services/Service.h>
#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Type/GXType.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/QDQuery/BundleQueries.h>
#include <tests/Survival/Survival.h>

namespace quodra::test {
namespace {

// Any process may ask about it.
const std::string kShipped = "com.zorvel.TesselMail";
const std::vector<std::string> kSettled = {kShipped, "com.example.notes", "com.example.maps"};
const std::vector<std::string> kChanging = {"com.example.load0", "com.example.load1", "com.example.load2"};

// The daemons open a few on first need: the snapshot's memory, the transaction log, connections to each other.
constexpr size_t kOpenedOnFirstNeed = 4;

// Grown by allocator arenas and caches that are kept for the next load.
constexpr size_t kResidentSlackKilobytes = 4096;

// Why the answer is wrong, or nothing.
std::optional<std::string> checkApplication(const std::string& identifier, bool mustBeInstalled) {
  const auto proxy =
      firstResultOfQuery<QDApplicationProxy>(_QDApplicationProxyForIdentifierQuery::queryWithIdentifier(identifier));
  if (!proxy) return format("%@: %@", identifier, proxy.error().description());
  if (!*proxy) return format("%@: no proxy", identifier);
  if ((*proxy)->isInstalled() && (*proxy)->bundleIdentifier() != identifier) {
    return format("%@: the proxy of %@", identifier, (*proxy)->bundleIdentifier());
  }
  if (mustBeInstalled && !(*proxy)->isInstalled()) return format("%@: missing", identifier);
  return std::nullopt;
}

std::optional<std::string> checkAnswers(bool mapsDatabase) {
  if (GXTypeCreatePreferredIdentifierForTag(kGXTagClassFilenameExtension, "map") != "com.example.map") {
    return "the type of \".map\"";
  }
  if (!mapsDatabase) return checkApplication(kShipped, true);
  for (const std::string& identifier : kSettled) {
    if (auto wrong = checkApplication(identifier, true)) return wrong;
  }
  for (const std::string& identifier : kChanging) {
    if (auto wrong = checkApplication(identifier, false)) return wrong;
  }
  return std::nullopt;
}

// Each client asks until the test tells it to stop, and answers how often it asked and what was wrong first.
using Tally = std::pair<int, std::string>;

void ask(bool mapsDatabase) {
  std::atomic<bool> going = true;
  std::thread listener([&] {
    parent().wait();
    going = false;
  });
  Tally tally;
  do {
    const std::optional<std::string> wrong = checkAnswers(mapsDatabase);
    if (wrong && tally.second.empty()) {
      tally.second =
          format("%@, in answer %@ to a %@ client", *wrong, tally.first, mapsDatabase ? "mapping" : "sandboxed");
    }
    if (++tally.first == 1) parent().signal();
  } while (going);
  listener.join();
  parent().send(tally);
}

// Installs and uninstalls while `clients` ask, and rebuilds the database meanwhile.
void load(int clients, const std::vector<URL>& packages) {
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int i = 0; i < clients; ++i) {
    const bool mapsDatabase = i % 2 == 0;
    children.push_back(std::make_unique<ChildProcess>(
        mapsDatabase ? entitled({}) : sandboxed(), [](bool maps) { ask(maps); }, mapsDatabase));
  }
  for (const auto& child : children) ASSERT_TRUE(child->wait());

  const auto start = std::chrono::steady_clock::now();
  std::thread rebuild(
      [] { EXPECT_OK(_QDDModifyService.call(messages::rebuildApplicationDatabases, true, true, true)); });
  for (const URL& package : packages) EXPECT_OK(workspace().installApplication(package));  // Each, then its upgrade.
  for (const std::string& identifier : kChanging) EXPECT_OK(workspace().uninstallApplication(identifier));
  rebuild.join();
  const auto busy = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

  int answers = 0;
  for (const auto& child : children) child->signal();
  for (const auto& child : children) {
    const auto [count, wrong] = child->receive<Tally>();
    EXPECT_EQ(wrong, "") << "a wrong answer";
    answers += count;
    child->join();
  }
  std::printf("%d clients got %d answers each on average in the %lld ms of installs and a rebuild\n", clients,
              answers / clients, static_cast<long long>(busy.count()));
}

TEST(Load, ClientsGetRightAnswersDuringInstallsAndARebuildAndLeaveNothingBehind) {
  becomeInstallerAndRebuilder();
  const int clients = setting("QD_TEST_LOAD_CLIENTS", kSanitized ? 16 : 64);
  RunningDevice device({app("Notes"), app("Maps")},
                       {app("Tessel").identifier(kShipped).exportedType("com.example.map", {"public.data"}, {"map"})});
  std::vector<URL> packages;
  for (int i = 0; i < 3; ++i) {
    for (const char* version : {"1", "2"}) {
      const std::string name = format("Load%d", i);
      packages.push_back(appWithPlugin(name).version(version).putIn(name + "-" + version).url());
    }
  }
  const auto figures = [&] {
    return std::pair(figuresOf(device.qdd().processID()), figuresOf(device.platformd().processID()));
  };
  const auto before = figures();

  // Caches and what is opened on first need stay: the level is the one that the first load leaves.
  load(clients, packages);
  ASSERT_TRUE(eventually([&] {
    const auto now = figures();
    return now.first.descriptors <= before.first.descriptors + kOpenedOnFirstNeed &&
           now.second.descriptors <= before.second.descriptors + kOpenedOnFirstNeed;
  })) << format("qdd: %@ before, %@ now; platformd: %@ before, %@ now", before.first, figures().first, before.second,
                figures().second);
  const auto level = figures();
  load(clients, packages);

  // The worker pool keeps an idle worker for each processor, and its supervisor. A kept worker that has waited for a
  // reply keeps its run loop's wake-up descriptor, so a worker more than the first load left may hold one more.
  const size_t keptThreads = std::thread::hardware_concurrency() + 1;
  const auto isAtLevel = [&](const ProcessFigures& now, const ProcessFigures& first, const ProcessFigures& start) {
    const size_t moreWorkers = now.threads > first.threads ? now.threads - first.threads : 0;
    return now.descriptors <= first.descriptors + moreWorkers && now.threads <= start.threads + keptThreads;
  };
  const auto atLevel = [&] {
    const auto now = figures();
    return isAtLevel(now.first, level.first, before.first) && isAtLevel(now.second, level.second, before.second);
  };
  EXPECT_TRUE(eventually(atLevel)) << format("qdd: %@ before, %@ after one load, %@ now", before.first, level.first,
                                             figures().first)
                                   << format("\nplatformd: %@ before, %@ after one load, %@ now", before.second,
                                             level.second, figures().second);
  const auto after = figures();
  if (!kSanitized) {
    EXPECT_LE(after.first.residentKilobytes, level.first.residentKilobytes + kResidentSlackKilobytes);
    EXPECT_LE(after.second.residentKilobytes, level.second.residentKilobytes + kResidentSlackKilobytes);
  }
  std::printf("qdd: %s before, %s after one load, %s after two\nplatformd: %s before, %s after one, %s after two\n",
              before.first.description().c_str(), level.first.description().c_str(), after.first.description().c_str(),
              before.second.description().c_str(), level.second.description().c_str(),
              after.second.description().c_str());
}

}  // namespace
}  // namespace quodra::test
