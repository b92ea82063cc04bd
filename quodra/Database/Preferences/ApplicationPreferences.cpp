#include <mutex>

#include <quodra/Base/FSNode/AliasMatching.h>
#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Database/Preferences/ApplicationPreferences.h>
#include <quodra/Database/Preferences/PreferenceFiles.h>

namespace quodra {
namespace {

// Under each key is a table from bundle identifier to an array of pairs, flattened: the bookmark of one copy of the
// application, then the choice made for that copy.
struct ArchitectureTable {
  std::string_view architecture;
  std::string_view key;
};
constexpr ArchitectureTable kArchitectureTables[] = {{"i386", "QDArchitecturesForI386v2"},
                                                     {"x86_64", "QDArchitecturesForX86_64v2"}};
// Indexed by ApplicationCapability.
constexpr std::string_view kCapabilityKeys[] = {"QDHighResolutionModeIsMagnified", "QDAppIdleIsDisabled",
                                                "QDLaunchIsDisabled"};

constexpr int64_t kDisabledBit = 0x1;
constexpr int64_t kSecondaryBit = 0x2;

// The tables as this process knows them.
class Tables {
 public:
  static Tables& shared() {
    static auto& tables = *new Tables;
    return tables;
  }

  void load() {
    std::call_once(_loaded, [&] { _QDWithInsecurePreferences([&](const Dictionary& file) { replace(file); }); });
  }

  Value table(std::string_view key) {
    const std::lock_guard lock(_contentsMutex);
    return _contents[key];
  }

  // Held from reading a table to storing its successor.
  std::unique_lock<std::mutex> lockForWriting() { return std::unique_lock(_writerMutex); }

  void store(std::string_view key, std::string_view bundleIdentifier, Array pairs) {
    Dictionary changed = table(key).entries();
    changed.set(bundleIdentifier, pairs.empty() ? Value() : Value(std::move(pairs)));
    _QDWithMutableInsecurePreferences([&](Dictionary& file) { file.set(key, changed); });
    const std::lock_guard lock(_contentsMutex);
    _contents.set(key, std::move(changed));
  }

 private:
  void replace(const Dictionary& file) {
    const std::lock_guard lock(_contentsMutex);
    _contents = file;
  }

  std::once_flag _loaded;
  std::mutex _writerMutex;
  std::mutex _contentsMutex;
  Dictionary _contents;
};

Result<ArchitectureTable> tableForArchitecture(std::string_view architecture) {
  for (const ArchitectureTable& table : kArchitectureTables) {
    if (table.architecture == architecture) return table;
  }
  return fail(Status::BadParameter);
}

Result<std::string_view> keyForCapability(ApplicationCapability capability) {
  const auto index = static_cast<size_t>(capability);
  if (index >= std::size(kCapabilityKeys)) return fail(Status::BadParameter);
  return kCapabilityKeys[index];
}

bool isBookmarkOf(const Value& bookmark, const FSNode& node) {
  return bookmark.data() && _QDAliasMatchesNode(*bookmark.data(), node);
}

// The first well-formed choice for this copy; absent when there is none.
template <class IsWellFormed>
Value choiceFor(std::string_view key, std::string_view bundleIdentifier, const FSNode& node,
                IsWellFormed isWellFormed) {
  const Value table = Tables::shared().table(key);
  const Array& pairs = table[bundleIdentifier].elements();
  for (size_t at = 0; at + 1 < pairs.size(); at += 2) {
    if (isWellFormed(pairs[at + 1]) && isBookmarkOf(pairs[at], node)) return pairs[at + 1];
  }
  return {};
}

// Leaves this copy with one pair, or with none for an absent choice. Writes nothing when that is how things are.
Result<> setChoice(std::string_view key, std::string_view bundleIdentifier, const FSNode& node, const Value& choice) {
  _QDPrefsInit();
  Tables& tables = Tables::shared();
  const auto writing = tables.lockForWriting();
  const Value table = tables.table(key);
  const Array& pairs = table[bundleIdentifier].elements();

  Array others;
  Array ownChoices;
  for (size_t at = 0; at + 1 < pairs.size(); at += 2) {
    if (isBookmarkOf(pairs[at], node)) {
      ownChoices.push_back(pairs[at + 1]);
    } else {
      others.insert(others.end(), {pairs[at], pairs[at + 1]});
    }
  }
  if (ownChoices == (choice.exists() ? Array(1, choice) : Array())) return {};
  if (choice.exists()) {
    Bytes bookmark = QD_TRY(FSNodeBookmarkDataCreateFromFSNode(node));
    others.insert(others.end(), {Value(std::move(bookmark)), choice});
  }
  tables.store(key, bundleIdentifier, std::move(others));
  return {};
}

}  // namespace

void _QDPrefsInit(int state) {
  if (state == kPrefsStateDefault) Tables::shared().load();
}

Result<std::string_view> _QDPrefsGetApplicationArchitectureForCPUArchitecture(std::string_view bundleIdentifier,
                                                                              const FSNode& application,
                                                                              std::string_view cpuArchitecture,
                                                                              int state) {
  const ArchitectureTable table = QD_TRY(tableForArchitecture(cpuArchitecture));
  _QDPrefsInit(state);
  const Value choice =
      choiceFor(table.key, bundleIdentifier, application, [](const Value& name) { return name.string(); });
  const Result<ArchitectureTable> chosen = tableForArchitecture(choice.copyString().value_or(""));
  if (!chosen) return fail(Status::NoValue);
  return chosen->architecture;
}

Result<> _QDPrefsSetApplicationArchitectureForCPUArchitecture(std::string_view bundleIdentifier,
                                                              const FSNode& application,
                                                              std::string_view cpuArchitecture,
                                                              std::optional<std::string_view> architecture) {
  const ArchitectureTable table = QD_TRY(tableForArchitecture(cpuArchitecture));
  if (architecture) QD_TRY(tableForArchitecture(*architecture));
  return setChoice(table.key, bundleIdentifier, application, architecture);
}

Result<CapabilitySwitches> _QDPrefsGetApplicationCapabilityIsDisabled(ApplicationCapability capability,
                                                                      std::string_view bundleIdentifier,
                                                                      const URL& application) {
  const std::string_view key = QD_TRY(keyForCapability(capability));
  _QDPrefsInit();
  if (!Tables::shared().table(key)[bundleIdentifier].array()) return fail(Status::NoValue);
  const FSNode node = QD_TRY(FSNodeCreateWithURL(application));
  // A boolean reads as its disabled bit.
  const auto bits =
      choiceFor(key, bundleIdentifier, node, [](const Value& value) { return value.isNumber(); }).integer();
  if (!bits) return fail(Status::NoValue);
  return CapabilitySwitches{(*bits & kDisabledBit) != 0, (*bits & kSecondaryBit) != 0};
}

Result<> _QDPrefsSetApplicationCapabilityIsDisabled(ApplicationCapability capability, std::string_view bundleIdentifier,
                                                    const URL& application, CapabilitySwitches switches) {
  const std::string_view key = QD_TRY(keyForCapability(capability));
  const FSNode node = QD_TRY(FSNodeCreateWithURL(application));
  if (_QDPrefsGetApplicationCapabilityIsDisabled(capability, bundleIdentifier, application).ok() == switches) return {};
  return setChoice(key, bundleIdentifier, node,
                   (switches.disabled ? kDisabledBit : 0) | (switches.secondary ? kSecondaryBit : 0));
}

}  // namespace quodra
