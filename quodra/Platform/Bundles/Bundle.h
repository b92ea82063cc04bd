// A bundle: a directory that holds Info.plist, an executable, resources and <language>.lproj folders, all at its top.
// Each opening looks at the disk afresh, unless a `Bundle::KeptOpen` on the same thread holds that bundle; what a
// bundle has read it keeps, and shares with its copies. Any thread may use a bundle.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Platform/Core/FileDescriptor.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

inline constexpr std::string_view kRBBundleIdentifierKey = "RBBundleIdentifier";
inline constexpr std::string_view kRBBundleExecutableKey = "RBBundleExecutable";
inline constexpr std::string_view kRBBundleNameKey = "RBBundleName";
inline constexpr std::string_view kRBBundleDisplayNameKey = "RBBundleDisplayName";
inline constexpr std::string_view kRBBundleDevelopmentRegionKey = "RBBundleDevelopmentRegion";
inline constexpr std::string_view kRBBundleLocalizationsKey = "RBBundleLocalizations";

// The extension of a strings table: a property list from keys to texts.
inline constexpr std::string_view kStringsTableType = "strings";

class QD_EXPORT Bundle {
 public:
  // Nothing unless the URL names a directory. A directory without Info.plist is a bundle with an empty dictionary.
  static std::optional<Bundle> open(const URL& url);

  // The bundle at a path that the caller has just found to be a directory, made without another look at the disk.
  static Bundle atDirectory(std::string_view path);
  // The same for a directory's file URL, which the bundle shares.
  static Bundle atDirectory(const URL& url);
  // The same with the directory open, which the bundle's first listing of it reads instead of opening it again.
  static Bundle atDirectory(const URL& url, FileDescriptor directory);

  // While one lives, `open` of the same path on this thread answers this bundle, with what it has read already. A
  // caller that hands a bundle's path to code that opens it again holds one meanwhile, so that its files are read once.
  // They nest.
  class KeptOpen;

  // The bundle at the URL's path that a KeptOpen on this thread holds, found without a look at the disk.
  static std::optional<Bundle> keptOpen(const URL& url);
  // The one held at exactly this path, found without making its URL.
  static std::optional<Bundle> keptOpenAt(std::string_view path);
  // Whether a KeptOpen on this thread holds this very bundle or a copy of it.
  bool isKeptOpen() const;

  // The bundle that holds this process's executable.
  static const Bundle& main();

  // The directory of an executable, which in the flat layout is its bundle.
  static std::optional<URL> urlHoldingExecutable(const URL& executable);

  // The bundles directly in a directory, by name: those with the given extension, or all when it is empty.
  static std::vector<Bundle> inDirectory(const URL& directory, std::string_view extension = {});

  const URL& url() const;
  const std::string& path() const;

  // Empty when Info.plist is missing, unreadable or no dictionary.
  const Dictionary& infoDictionary() const;
  std::optional<std::string> infoString(std::string_view key) const;
  std::optional<std::string> identifier() const { return infoString(kRBBundleIdentifierKey); }

  // The file that Info.plist names, or else the one named like the bundle; nothing when it does not exist.
  std::optional<URL> executableURL() const;

  // The names of the .lproj folders in byte order, then those that only Info.plist declares.
  const std::vector<std::string>& localizations() const;
  // The same, with the localizations that Info.plist declares given by a caller that has read them already.
  std::vector<std::string> localizations(std::span<const std::string> declared) const;

  // The localizations that serve the user's languages, as these were at the first call. A bundle that has no
  // localizations constrains nothing, and answers the languages themselves.
  const std::vector<std::string>& preferredLocalizations() const;

  // The file "name.type" (or "name", for an empty type) at the top, else in the preferred localizations. A name that
  // would lead out of the bundle finds nothing.
  std::optional<URL> resourceURL(std::string_view name, std::string_view type = {}) const;

  // The same in one localization, else at the top.
  std::optional<URL> resourceURL(std::string_view name, std::string_view type, std::string_view localization) const;

  // The text for a key in the table "<table>.strings" of the first preferred localization that has it.
  std::optional<std::string> localizedString(std::string_view key, std::string_view table) const;

 private:
  struct State;
  explicit Bundle(std::string_view path);
  explicit Bundle(const URL& directoryURL);
  static const Bundle* findKeptOpen(std::string_view path);

  std::shared_ptr<State> _state;
};

class QD_EXPORT Bundle::KeptOpen {
 public:
  explicit KeptOpen(Bundle bundle);
  KeptOpen(const KeptOpen&) = delete;
  KeptOpen& operator=(const KeptOpen&) = delete;
  ~KeptOpen();

 private:
  friend class Bundle;
  const Bundle _bundle;
  const KeptOpen* const _outer;
};

}  // namespace quodra
