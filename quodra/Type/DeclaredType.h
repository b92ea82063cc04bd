// A type as one bundle declares it. It copies what the record holds, and looks for descriptions and icons when it is
// first asked. Any thread may use it.
#pragma once

#include <mutex>

#include <quodra/Database/Types/TypeFlags.h>
#include <quodra/Database/Units.h>
#include <quodra/Type/TypeObject.h>

namespace quodra {

class QDDatabase;
struct FoundType;

class QD_EXPORT _GXDeclaredType final : public _GXConcreteType {
 public:
  QD_CODABLE;
  // A reader, as in QDDatabase.h.
  _GXDeclaredType(const QDDatabase& db, FoundType type);
  explicit _GXDeclaredType(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;

  bool isDeclared() const override { return true; }
  TagSpecification tagSpecification() const override { return _tagSpecification; }
  std::vector<std::string> parentIdentifiers() const override { return _conformsTo; }

  std::optional<std::string> _localizedDescriptionWithPreferredLocalizations(
      const std::optional<Localizations>& localizations, CheckParents checkParents) const override;
  std::optional<Dictionary> _localizedDescriptionDictionary() const override;
  std::optional<std::string> _unlocalizedDescription() const override { return _description; }
  std::optional<URL> _iconURL(CheckParents checkParents = CheckParents::Yes) const override;

  Dictionary declaration() const override;
  // The library item, when one inside the bundle declares the type.
  std::optional<URL> declaringBundleURL() const override;
  std::optional<int32_t> version() const override { return _version; }
  std::optional<URL> referenceURL() const override;
  std::optional<std::string> _kernelExtensionName() const override { return _kernelModuleName; }
  bool _isActive() const override { return _flags.has(TypeFlag::Active); }
  bool _isPublic() const override { return _flags.has(TypeFlag::Public); }
  bool _isZorvelInternal() const override { return _flags.has(TypeFlag::ZorvelInternal); }
  bool _isWildcard() const override { return _flags.has(TypeFlag::Wildcard); }

 private:
  // What has been found out so far.
  struct AdditionalInfo {
    std::optional<std::string> localizedDescription;
    std::optional<Dictionary> localizedDescriptionDictionary;
    std::optional<URL> declaringBundleURL;
    std::optional<URL> parentIconURL;
  };

  template <class T, class Find>
  std::optional<T> remembered(std::optional<T> AdditionalInfo::*slot, Find find) const;
  std::optional<std::string> ownDescription(const std::optional<Localizations>& localizations) const;
  std::optional<URL> ownIconURL() const;

  Flags<TypeFlag> _flags;
  TypeUnit _unit;
  std::optional<int32_t> _version;
  std::optional<std::string> _description;
  std::optional<Data> _declaringBundleBookmark;
  std::optional<std::string> _declaringBundleDelegate;  // The library item's path inside the bundle.
  std::optional<std::string> _kernelModuleName;
  TagSpecification _tagSpecification;
  std::vector<std::string> _conformsTo;
  std::vector<std::string> _iconFiles;
  std::optional<std::string> _referenceURLString;

  mutable std::mutex _additionalInfoMutex;
  mutable AdditionalInfo _additionalInfo;
};

}  // namespace quodra
