// The name under which a user sees a node: a bundle's localized name, a volume's name or the file's name, with the
// extension shown or hidden, and made safe to show. Making a constructor is a reader, as in QDDatabase.h, and may move
// the context to a newer snapshot. Once made it does not change, and any thread may use it.
#pragma once

#include <map>

#include <quodra/Database/Session/Context.h>

namespace quodra {

// Stands in for a line break or a zero character.
inline constexpr char _QDDisplayNameConstructorForbiddenCharacterSubstitute = '?';

class _QDDisplayNameConstructor {
 public:
  // In the file system's names a ":" stands for the "/" that they cannot hold.
  enum class Source : bool { Text, FileSystem };

  struct NameParts {
    std::string baseName;
    std::optional<std::string> extension;
    bool requiresAdditionalBiDiControlCharacters = false;  // When joined, they need the complete-name mark.
  };

  // In the languages that the node's URL carries, or else the process's own. Without a context bundles go by their
  // file names.
  static _QDDisplayNameConstructor displayNameConstructorWithContext(QDContext* context, const FSNode& node);
  // One for each language in which the node has a name, and the unlocalized one under _kQDDefaultLocalizedValueKey.
  static std::map<std::string, _QDDisplayNameConstructor> displayNameConstructorsWithContext(QDContext& context,
                                                                                             const FSNode& node);

  _QDDisplayNameConstructor(const FSNode& node, std::string_view desiredDisplayName, Source source);

  // The name to show.
  std::string unlocalizedName(std::optional<bool> asIfShowingAllExtensions = std::nullopt) const;
  // Its parts, each safe to show but without direction marks.
  NameParts getUnlocalizedBaseName() const;

  bool wantsHiddenExtension() const { return _wantsHiddenExtension; }
  bool showExtension(std::optional<bool> asIfShowingAllExtensions = std::nullopt) const;
  bool mayHideExtension() const { return _extension.has_value(); }
  // Never for an application.
  bool canSetExtensionHidden() const;

  // The text without control and formatting characters, which could disguise the extension that follows it.
  static std::string cleanSecondaryExtension(std::string_view extension);

  // The device has no such setting.
  static bool showAllExtensions() { return false; }
  static void setShowAllExtensions(bool) {}

  // In the test rig, and only there, these read and set a value that child processes inherit.
  static std::optional<std::string> suffixForRemoteFGTests();
  static void setSuffixForRemoteFGTests(const std::optional<std::string>& suffix);

 private:
  std::string _baseName;  // This and the next are already safe to show.
  std::optional<std::string> _extension;
  bool _wantsHiddenExtension;
};

}  // namespace quodra
