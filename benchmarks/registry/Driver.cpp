// usage: QD_ROOT=ROOT QD_DATABASE_DIR=FOLDER bench-driver BINDIR N [SECONDS]
// Puts N applications on a new device, runs the daemons and the benchmark's clients on it, and prints the figures that
// docs/performance.md explains. Given SECONDS, it loads qdd for that long instead, and prints what qdd holds before
// and after.

#include <benchmarks/registry/Questions.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Installer/ItemKeys.h>
#include <quodra/Platform/Process/Subprocess.h>
#include <quodra/Platform/PropertyLists/PropertyList.h>

namespace quodra::bench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Used both in the information dictionary and as the file's name, which have to agree.
constexpr std::string_view kExecutableName = "Main";

// ---- The applications

std::string bundlePath(const Application& application) {
  return devicePath("/Applications/" + application.name + ".app");
}

Dictionary infoDictionary(const Application& application) {
  Array claimedTypes{application.type};
  // An application has its own type, and those whose names end in 0 also claim PNG, so that type
  // can have many claimants while the others have one.
  if (application.name.ends_with('0')) claimedTypes.push_back(kGXTypePNG);
  const Dictionary documents{
      {"RBBundleTypeName", "Document"}, {"RBBundleTypeRole", "Viewer"}, {"QDItemContentTypes", claimedTypes}};
  const Dictionary urls{
      {"RBBundleURLName", "Link"}, {"RBBundleTypeRole", "Viewer"}, {"RBBundleURLSchemes", Array{application.scheme}}};
  const Dictionary type{
      {"GXTypeIdentifier", application.type},
      {"GXTypeConformsTo", Array{kGXTypePlainText}},
      {"GXTypeTagSpecification", Dictionary{{kGXTagClassFilenameExtension, Array{application.extension}}}}};
  return {{"RBBundleIdentifier", application.identifier},
          {"RBBundleName", application.name},
          {"RBBundleDisplayName", application.name},
          {"RBBundleExecutable", kExecutableName},
          {"RBBundlePackageType", "APPL"},
          {"RBBundleVersion", "1.0"},
          {"RBBundleDocumentTypes", Array{documents}},
          {"RBBundleURLTypes", Array{urls}},
          {"GXExportedTypeDeclarations", Array{type}}};
}

// May be called again for the same application, as the load does: existing folders are kept and
// both files are written anew.
void putApplication(const Application& application) {
  const fs::path bundle = bundlePath(application);
  fs::create_directories(bundle);
  const Bytes info =
      checked(writePropertyList(infoDictionary(application), PropertyListFormat::XML), "writing a bundle");
  std::ofstream(bundle / "Info.plist") << asText(info);
  std::ofstream(bundle / kExecutableName) << "#!/bin/sh\n";
  // Adds the owner's execute bit and leaves the file's other permissions as they are.
  fs::permissions(bundle / kExecutableName, fs::perms::owner_exec, fs::perm_options::add);
}

// ---- Processes

// A program that runs until this object goes, with one end of a socket pair as its descriptor 3.
class Companion {
 public:
  // The program is started in the initializer of _process, so a Companion holds a running program
  // from the beginning.
  explicit Companion(SpawnOptions options) : _process(start(std::move(options))) {}
  // Waits after the signal, so that the program is gone before its owner goes on, for example to
  // delete the database or start a successor.
  ~Companion() {
    _process.signal(SIGTERM);
    _process.wait();
  }

  int channel() const { return _channel.get(); }
  // The program hears that its channel is closed, and may end by itself.
  void hangUp() { ::shutdown(_channel.get(), SHUT_RDWR); }
  std::optional<int> wait() { return _process.wait(); }
  fs::path procFolder() const { return "/proc/" + std::to_string(_process.processID()); }

 private:
  Subprocess start(SpawnOptions options) {
    int ends[2];
    // Packets keep the boundaries of messages, and close-on-exec keeps these ends out of programs
    // that are started later.
    check(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0, "making a channel");
    _channel = FileDescriptor(ends[0]);
    // Closes on return, once the program has its copy. With no other copy here, a read from the
    // channel ends when the program dies, rather than waiting forever.
    const FileDescriptor other(ends[1]);
    options.descriptors = {other.get()};
    return checked(Subprocess::spawn(options), "starting a program");
  }

  // Has to stay above _process. Members are initialized in the order of their declaration, and
  // start() assigns the channel while _process is being initialized.
  FileDescriptor _channel;
  Subprocess _process;
};

// The constructor returns once the daemon has written one byte to its channel. If the daemon ends
// before that, the read yields nothing and the check fails.
struct Daemon : Companion {
  explicit Daemon(const std::string& path) : Companion({.executable = path, .environment = {"QD_READY_FD=3"}}) {
    char ready = 0;
    check(::read(channel(), &ready, 1) == 1, "starting a daemon");
  }
};

void run(const SpawnOptions& options) {
  check(checked(Subprocess::spawn(options), "starting a client").wait() == 0, "a client");
}

// The sum of the numbers on the lines that hold `label`.
long statusField(const fs::path& folder, std::string_view label) {
  // A label may match several lines: "ctxt_switches:" is found in both the voluntary and the
  // nonvoluntary count, so 12 and 3 give 15. The conversion skips the blanks before a number and
  // stops at a unit such as kB. If the file cannot be opened, the sum is 0.
  long sum = 0;
  std::ifstream status(folder / "status");
  for (std::string line; std::getline(status, line);) {
    if (const size_t at = line.find(label); at != line.npos) sum += std::stol(line.substr(at + label.size()));
  }
  return sum;
}

long threadCount(const Companion& process) { return statusField(process.procFolder(), "Threads:"); }

// The status file of a process counts the switches of its main thread alone, so the threads are
// added up from the task folder.
long contextSwitches(const Companion& process) {
  long sum = 0;
  for (const fs::path& thread : fs::directory_iterator(process.procFolder() / "task"))
    sum += statusField(thread, "ctxt_switches:");
  return sum;
}

// ---- The measurements

class Benchmark {
 public:
  // The count is the number of applications at the start, and also the index of the next new one,
  // which indexOne raises.
  Benchmark(std::string programs, int count) : _programs(std::move(programs)), _count(count) {}

  void measure() {
    for (const Application& application : applications(_count)) putApplication(application);
    putApplication(wellKnownApplication());
    // The last of the three runs leaves its qdd running, and the rest of the measurements use it.
    printRow("index_all", medianOf(3, [&] { return indexAll(); }), "ms");
    printRow("first_answer", medianOf(11, [&] { return firstAnswer(); }), "ms");

    // Taken before indexOne raises the count, so the clients ask about the applications that were
    // seeded.
    const std::string count = std::to_string(_count);
    run({client(), {"lookups", count}});
    run({_programs + "/bench-store", {count}});
    // What runs from inside an application is sandboxed.
    run({.executable = client(), .arguments = {"remote"}, .identity = bundlePath(Application(0)) + "/Sandboxed"});

    const Companion witness({client(), {"witness"}});
    // Lets the witness fetch the database before the timing, so that the first indexOne does not
    // include that.
    find(witness, 0);
    printRow("index_one", medianOf(5, [&] { return indexOne(witness); }), "ms");

    std::this_thread::sleep_for(4s);  // For the saves that are due.
    // The kernel reports VmRSS in kB, so dividing by 1024 gives MB.
    printRow("daemon_memory", double(statusField(_qdd->procFolder(), "VmRSS:")) / 1024, "MB");
    printRow("platformd_memory", double(statusField(_platformd.procFolder(), "VmRSS:")) / 1024, "MB");
    printRow("idle_wakeups", idleWakeUpsPerSecond(), "/s");

    // Taken in turns, so that a change in the machine's load falls on all three alike.
    constexpr int kStarts = 300;
    const std::string programs[] = {"bench-start", "bench-bare", "bench-cxx"};
    std::vector<double> times[std::size(programs)];
    for (int i = 0; i < kStarts; ++i) {
      for (size_t p = 0; p < std::size(programs); ++p) times[p].push_back(startAndReap(programs[p]));
    }
    const char* const rows[] = {"process_start", "bare_process", "cxx_process"};
    for (size_t p = 0; p < std::size(programs); ++p) printRow(rows[p], medianOf(times[p]), "ms");
  }

 private:
  std::string client() const { return _programs + "/bench-client"; }

  // The daemon answers nobody until it has registered everything and saved it.
  double indexAll() {
    // Ends the old daemon and waits for it, so that it cannot write to the folder while that is
    // being removed.
    _qdd.reset();
    fs::remove_all(_databaseFolder);
    const Stopwatch watch;
    _qdd.emplace(_programs + "/qdd");
    check(!QDApplicationWorkspace::defaultWorkspace()._QDPrivateDatabaseNeedsRebuild(), "seeding");
    // The time is taken before the checks that follow, which would otherwise count as indexing.
    const double elapsed = watch.milliseconds();
    check(isSaved(), "saving the database");
    check(std::ranges::all_of(applications(_count), handlesItsScheme), "index_all");
    return elapsed;
  }

  bool isSaved() const {
    for (const fs::path& file : fs::directory_iterator(_databaseFolder)) {
      if (file.extension() == ".twstore") return true;
    }
    return false;
  }

  // Covers the whole life of a client: spawning it, its one question, its exit and the wait for
  // it.
  double firstAnswer() const {
    const Stopwatch watch;
    run({client(), {"first"}});
    return watch.milliseconds();
  }

  // A program that does nothing, from spawn to reaped.
  double startAndReap(const std::string& program) const {
    const Stopwatch watch;
    run({_programs + "/" + program});
    return watch.milliseconds();
  }

  // Blocks until the witness has found application i, since it echoes the number only then. If it
  // gives up and exits instead, the read yields nothing and the check fails.
  static void find(const Companion& witness, int i) {
    check(::write(witness.channel(), &i, sizeof i) == sizeof i && ::read(witness.channel(), &i, sizeof i) == sizeof i,
          "the other process");
  }

  double indexOne(const Companion& witness) {
    // A number that no application has had yet: after 1000 seeded ones, five runs use 1000 to
    // 1004.
    const int i = _count++;
    const Application application(i);
    putApplication(application);
    const Dictionary item{{"RBBundleIdentifier", application.identifier},
                          {itemKeys::kApplicationType, itemTypes::kSystem},
                          {itemKeys::kPath, bundlePath(application)}};
    // The bundle is already on the disk here, so the time covers registering it and its becoming
    // visible to another process.
    const Stopwatch watch;
    checked(QDApplicationWorkspace::defaultWorkspace().registerApplicationDictionary(item), "index_one");
    find(witness, i);
    return watch.milliseconds();
  }

  double idleWakeUpsPerSecond() const {
    constexpr std::chrono::seconds kPeriod = 2s;
    const auto switches = [&] { return contextSwitches(*_qdd) + contextSwitches(_platformd); };
    const long before = switches();
    std::this_thread::sleep_for(kPeriod);
    // The counts only grow while the threads live, so the difference belongs to the period: 40
    // more switches in 2 s give 20 a second.
    return double(switches() - before) / double(kPeriod.count());
  }

  // ---- qdd after a load

 public:
  void measureLoad(std::chrono::seconds period) {
    for (const Application& application : applications(_count)) putApplication(application);
    putApplication(wellKnownApplication());
    _qdd.emplace(_programs + "/qdd");
    // This question needs the seeded database, so the figures before the load describe a daemon
    // that has done its seeding.
    check(handlesItsScheme(Application(0)), "seeding");
    printIdleFigures("before_load");

    constexpr int kClients = 48;
    constexpr int kSandboxedEvery = 4;
    std::vector<std::unique_ptr<Companion>> clients;
    for (int i = 0; i < kClients; ++i) {
      SpawnOptions options{client(), {"load", std::to_string(_count)}};
      // Of the 48 clients, 12 are sandboxed and ask the daemon; the other 36 look in the database
      // that they map.
      if (i % kSandboxedEvery == 0) options.identity = bundlePath(Application(0)) + "/Sandboxed";
      clients.push_back(std::make_unique<Companion>(std::move(options)));
    }
    const int installs = installAndUninstallFor(period);
    // All are told to stop before the first is waited for, so they finish side by side.
    for (const auto& client : clients) client->hangUp();
    for (const auto& client : clients) check(client->wait() == 0, "a client under load");
    // The clients have to be gone before the second set of figures, or qdd would still be serving
    // them.
    clients.clear();
    printRow("installs", installs, "");
    printIdleFigures("after_load");
  }

 private:
  // Each round registers an application that was not there, finds it, and unregisters it.
  int installAndUninstallFor(std::chrono::seconds period) {
    const auto end = std::chrono::steady_clock::now() + period;
    int rounds = 0;
    // The clock is read between rounds, so the last round may run past the end.
    for (; std::chrono::steady_clock::now() < end; ++rounds) {
      // Eight numbers take turns: with 1000 applications these are 1000 to 1007, and then 1000
      // again. Each round unregisters its application, so a number is free when it returns.
      const Application application(_count + rounds % 8);
      putApplication(application);
      const Dictionary item{{"RBBundleIdentifier", application.identifier},
                            {itemKeys::kApplicationType, itemTypes::kSystem},
                            {itemKeys::kPath, bundlePath(application)}};
      QDApplicationWorkspace& workspace = QDApplicationWorkspace::defaultWorkspace();
      checked(workspace.registerApplicationDictionary(item), "installing under load");
      check(handlesItsScheme(application), "finding what was installed");
      checked(workspace.unregisterApplication(URL::file(bundlePath(application), true)), "uninstalling under load");
    }
    return rounds;
  }

  // Once qdd's threads have stayed the same for a while: a worker that had nothing to do leaves after 2 s.
  void printIdleFigures(const std::string& when) const {
    constexpr std::chrono::milliseconds kSettled = 10s, kPoll = 100ms;
    auto since = std::chrono::steady_clock::now();
    // Any change in the number of threads starts the 10 s again. If the last change is seen after
    // 7 s, the figures come after about 17 s. There is no upper limit on the wait.
    for (long threads = threadCount(*_qdd); std::chrono::steady_clock::now() - since < kSettled;) {
      std::this_thread::sleep_for(kPoll);
      if (const long now = threadCount(*_qdd); now != threads) {
        threads = now;
        since = std::chrono::steady_clock::now();
      }
    }
    printRow((when + "_memory").c_str(), double(statusField(_qdd->procFolder(), "VmRSS:")) / 1024, "MB");
    printRow((when + "_threads").c_str(), double(threadCount(*_qdd)), "");
  }

  // The order of these members matters. The path of the programs has to exist before platformd is
  // started from it, and qdd, being last, is stopped first, while platformd still runs.
  const std::string _programs;
  int _count;
  // main checks that the variable is set before it makes a Benchmark, because a path cannot be
  // made from a null pointer.
  const fs::path _databaseFolder = std::getenv("QD_DATABASE_DIR");
  const Daemon _platformd{_programs + "/platformd"};
  std::optional<Daemon> _qdd;
};

}  // namespace
}  // namespace quodra::bench

int main(int argc, char** argv) {
  using namespace quodra::bench;
  // atoi gives 0 for text that is not a number, so such arguments are refused along with zero and
  // negative ones.
  check(
      (argc == 3 || (argc == 4 && std::atoi(argv[3]) > 0)) && std::atoi(argv[2]) > 0 && std::getenv("QD_DATABASE_DIR"),
      "reading the arguments");
  Benchmark benchmark(argv[1], std::atoi(argv[2]));
  argc == 3 ? benchmark.measure() : benchmark.measureLoad(std::chrono::seconds(std::atoi(argv[3])));
}
