// Everything that is known of one type, as an object: the answer to a type query (TypeQuery.h). It is a snapshot that
// does not follow later changes of the registry, and any thread may use it. For a single question GXType.h is simpler.
//
//   _GXType
//   └─ _GXConcreteType      by itself, a valid identifier that nothing declares
//      ├─ _GXDynamicType    a tag that no declared type carries
//      └─ _GXDeclaredType   one bundle's declaration (DeclaredType.h)
#pragma once

#include <map>

#include <quodra/Base/TWStore/Visitor.h>
#include <quodra/Base/Text/Localizations.h>
#include <quodra/Base/TypeIdentifiers/DynamicIdentifier.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Query/QueryResult.h>

namespace quodra {

// From tag classes to tags, the preferred one first. No class has an empty list.
using TagSpecification = std::map<std::string, std::vector<std::string>, std::less<>>;

// Whether a type that lacks something takes it from the first of its ancestors that has it.
enum class CheckParents : bool { No, Yes };

// What is not pure here is the answer of a type that has no declaration.
class QD_EXPORT _GXType : public _QDQueryResult {
 public:
  QD_CODABLE;

  // ---- Identity

  virtual const std::string& identifier() const = 0;
  virtual bool isDeclared() const { return false; }
  virtual bool isDynamic() const { return false; }

  // ---- Tags

  virtual TagSpecification tagSpecification() const { return {}; }
  std::vector<std::string> tagsWithClass(std::string_view tagClass) const;

  // ---- Conformance

  virtual std::vector<std::string> parentIdentifiers() const { return {}; }
  virtual const Pedigree& _pedigree() const = 0;
  bool conformsToTypeIdentifier(std::string_view identifier) const;
  bool conformsToType(const _GXType& other) const { return conformsToTypeIdentifier(other.identifier()); }
  // Shows each ancestor once, depth first, as the registry has it now.
  void _enumerateParentTypes(Visitor<const _GXType&> visit) const;

  // ---- For people

  std::optional<std::string> localizedDescription() const {
    return _localizedDescriptionWithPreferredLocalizations(std::nullopt, CheckParents::Yes);
  }
  // Without localizations the process's own count.
  virtual std::optional<std::string> _localizedDescriptionWithPreferredLocalizations(
      const std::optional<Localizations>& /*localizations*/, CheckParents) const {
    return std::nullopt;
  }
  virtual std::optional<Dictionary> _localizedDescriptionDictionary() const { return std::nullopt; }
  virtual std::optional<std::string> _unlocalizedDescription() const { return std::nullopt; }
  virtual std::optional<URL> _iconURL(CheckParents = CheckParents::Yes) const { return std::nullopt; }

  // ---- The declaration

  // With the keys of Constants.h, as a bundle would write it.
  virtual Dictionary declaration() const;
  virtual std::optional<URL> declaringBundleURL() const { return std::nullopt; }
  virtual std::optional<int32_t> version() const { return std::nullopt; }
  // Where the format is documented.
  virtual std::optional<URL> referenceURL() const { return std::nullopt; }
  virtual std::optional<std::string> _kernelExtensionName() const { return std::nullopt; }
  // Whether it is the best of its identifier's declarations.
  virtual bool _isActive() const { return false; }
  virtual bool _isPublic() const { return false; }
  virtual bool _isZorvelInternal() const { return false; }
  virtual bool _isWildcard() const { return false; }

  // ---- As a value. Types are equal when their declarations are.

  bool isEqual(const _QDQueryResult& other) const final;
  size_t hash() const final;
  std::string description() const final;
  // Neither the case of identifiers nor the order of parents matters.
  static bool _isDeclarationEqualToDeclaration(const Dictionary& a, const Dictionary& b);
};

using SharedType = std::shared_ptr<const _GXType>;

class QD_EXPORT _GXConcreteType : public _GXType {
 public:
  QD_CODABLE;
  _GXConcreteType(std::string identifier, Pedigree pedigree)
      : _identifier(std::move(identifier)), _lineage(std::move(pedigree)) {}
  explicit _GXConcreteType(Decoder& decoder);
  void encodeWithCoder(Encoder& encoder) const override;

  const std::string& identifier() const final { return _identifier; }
  const Pedigree& _pedigree() const final { return _lineage; }

 private:
  std::string _identifier;
  Pedigree _lineage;
};

// Its tags and parents are read out of its identifier.
class QD_EXPORT _GXDynamicType final : public _GXConcreteType {
 public:
  QD_CODABLE;
  using _GXConcreteType::_GXConcreteType;

  bool isDynamic() const override { return true; }
  TagSpecification tagSpecification() const override;
  std::vector<std::string> parentIdentifiers() const override;
};

}  // namespace quodra
