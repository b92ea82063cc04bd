// Questions about types, answered with type objects. Any process may ask them. Once a query is shared it does not
// change, and any thread may use it.
//
//   for (const SharedType& type : _GXTypeQuery::typeQueryWithTag("xml", kGXTagClassFilenameExtension)->resolve())
//     show(type->identifier(), type->localizedDescription());
#pragma once

#include <limits>

#include <quodra/Platform/Core/Export.h>
#include <quodra/Query/Query.h>
#include <quodra/Type/TypeObject.h>

namespace quodra {

class _GXTypeQuery;
using SharedTypeQuery = std::shared_ptr<_GXTypeQuery>;

// The type of an identifier, whether declared, dynamic or neither. Null when it is invalid or the query fails.
QD_EXPORT SharedType resolvedType(std::string_view identifier);

class QD_EXPORT _GXTypeQuery : public _QDQuery, public std::enable_shared_from_this<_GXTypeQuery> {
 public:
  QD_CODABLE;
  static constexpr int32_t kNoLimit = std::numeric_limits<int32_t>::max();

  // One type, as resolvedType() gives it. An invalid identifier is a BadParameter.
  static SharedTypeQuery typeQueryWithIdentifier(std::string_view identifier);
  // The declared types that carry the tag, best first, or else its dynamic type. A limit of 0 counts as 1, and a
  // negative one is a BadParameter.
  static SharedTypeQuery typeQueryWithTag(std::string_view tag, std::string_view tagClass,
                                          std::optional<std::string_view> conformsTo = std::nullopt,
                                          int32_t limit = kNoLimit);
  // The types that name this one as a parent; the search goes no deeper. BadParameter unless it could be declared.
  static SharedTypeQuery typeQueryWithDescendantsOfIdentifier(std::string_view identifier);
  static SharedTypeQuery typeQueryForAllDeclaredIdentifiers();

  // The results; none after any failure.
  std::vector<SharedType> resolve();
  // Only their identifiers, each once.
  std::vector<std::string> copyIdentifiers();

  // Whether declarations that have lost to another of the same identifier follow the active one. This is not coded, so
  // it has no effect in a process that may not map the database.
  bool _resolveInactiveDeclarations() const { return _resolvesInactive; }
  void _setResolveInactiveDeclarations(bool resolve) { _resolvesInactive = resolve; }
  void adoptUncodedState(const _QDQuery& original) override;

 protected:
  _GXTypeQuery() = default;
  bool hasSameParameters(const _QDQuery& other) const override;
  size_t hashOfParameters() const override { return _resolvesInactive; }

 private:
  bool _resolvesInactive = false;
};

// Lets type queries and type objects be decoded.
QD_EXPORT void registerTypeClasses();

}  // namespace quodra
