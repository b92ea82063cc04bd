// The benchmark's client, which Driver.cpp starts in one of these parts.
//
//   first       asks one question and exits
//   lookups N   times each kind of lookup among N applications
//   remote      times finding an application, in a process that may not map the database
//   witness     reads numbers from descriptor 3, and sends each back once it has found that application
//   load N      asks about N applications in turn until descriptor 3 is closed; sandboxed, asks the daemon

#include <benchmarks/registry/Questions.h>
#include <unistd.h>

#include <atomic>

namespace quodra::bench {
namespace {

constexpr int kChannel = 3;
constexpr size_t kThreads = 4;

struct Question {
  const char* operation;
  const char* speedUp;
  bool (*ask)(const Application&);
};

constexpr Question kQuestions[] = {
    {"app_by_id", "threads_app_by_id", isFoundByIdentifier},
    {"scheme_handler", "threads_scheme", handlesItsScheme},
    {"type_for_extension", "threads_type", extensionGivesItsType},
    {"conforms", "threads_conforms", typeIsPlainText},
};

// An application's name costs more the first time that it is asked for, so that pass has a row of its own.
void timeFirstPass(const std::vector<Application>& all) {
  check(handlesItsScheme(all.front()), "fetching the database");
  const Stopwatch watch;
  for (const Application& application : all) check(isFoundByIdentifier(application), "app_by_id_first");
  printRow("app_by_id_first", watch.milliseconds() * 1000 / double(all.size()), "us");
}

void timeLookups(const std::vector<Application>& all) {
  timeFirstPass(all);
  for (const Question& question : kQuestions) {
    const LookupTimer timer(question.operation, all, question.ask);
    const double alone = timer.microseconds();
    printRow(question.operation, alone, "us");
    printRow(question.speedUp, alone / timer.microseconds(kThreads), "x");
  }
}

void timeRemoteQuery() {
  const std::vector all{wellKnownApplication()};
  check(!QDBundleProxy::canInstantiateFromDatabase(), "sandboxing the client");
  printRow("remote_query", LookupTimer("remote_query", all, isFoundByIdentifier).microseconds(), "us");
}

void witness() {
  for (int i = 0; ::read(kChannel, &i, sizeof i) == sizeof i;) {
    check(handlesItsScheme(Application(i)), "finding a new application");
    check(::write(kChannel, &i, sizeof i) == sizeof i, "answering the driver");
  }
}

// An application may be missing while the installer has it away, so only the answers about the others are checked.
void askUntilClosed(int count) {
  std::atomic<bool> going = true;
  std::thread listener([&] {
    for (char byte = 0; ::read(kChannel, &byte, 1) > 0;) {
    }
    going = false;
  });
  if (QDBundleProxy::canInstantiateFromDatabase()) {
    const std::vector all = applications(count);
    for (size_t i = 0; going; ++i) {
      const Application& application = all[i % all.size()];
      check(kQuestions[i / all.size() % std::size(kQuestions)].ask(application), "a question under load");
    }
  } else {
    while (going) check(isFoundByIdentifier(wellKnownApplication()), "a remote question under load");
  }
  listener.join();
}

}  // namespace
}  // namespace quodra::bench

int main(int argc, char** argv) {
  using namespace quodra::bench;
  const std::string_view part = argc > 1 ? argv[1] : "";
  if (part == "first") {
    check(handlesItsScheme(Application(0)), "first_answer");
  } else if (part == "lookups" && argc == 3) {
    timeLookups(applications(std::atoi(argv[2])));
  } else if (part == "load" && argc == 3) {
    askUntilClosed(std::atoi(argv[2]));
  } else if (part == "remote") {
    timeRemoteQuery();
  } else {
    check(part == "witness", "reading the arguments");
    witness();
  }
}
