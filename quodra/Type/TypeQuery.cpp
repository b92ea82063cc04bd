/*
 * Answers type queries from the database, yielding type objects. Each factory of _GXTypeQuery
 * makes one of the private query classes; resolve() hands the query to the default context and
 * keeps the results that are types. The enumeration method of each class checks its parameters,
 * opens a database context where it needs one, and yields what it finds. Queries compare and hash
 * by their parameters, so a new parameter that affects the answer belongs in hasSameParameters()
 * as well as in the coding, or else in adoptUncodedState().
 */
#include <algorithm>
#include <unordered_set>

#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeLookup.h>
#include <quodra/Platform/Core/Hash.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Query/QueryContext.h>
#include <quodra/Type/DeclaredType.h>
#include <quodra/Type/GXType.h>
#include <quodra/Type/TypeQuery.h>

namespace quodra {
namespace {

// Passes on the yield's answer: false means that no more results are wanted, and the callers end
// their loops on it.
bool yieldDeclared(const QDDatabase& db, FoundType type, QueryYield yield) {
  return yield(std::make_shared<_GXDeclaredType>(db, type));
}

// Active declarations first, then by priority. Priority is no strict order, which a library sort must be given.
void yieldBestFirst(const QDDatabase& db, const std::vector<FoundType>& types, size_t limit, QueryYield yield) {
  std::vector<FoundType> sorted;
  for (const FoundType& type : types) {
    // True for the first entry that the new type must precede. Suppose A is active and B is not,
    // sorted as A, B, and an active C of lower priority than A arrives: A is not outranked, B is
    // because it is inactive, and the order becomes A, C, B. Types that tie keep the order in
    // which they were found.
    const auto isOutranked = [&](FoundType other) {
      if (type->isActive() != other->isActive()) return type->isActive();
      return _GXTypeComparePriority(db, *type.record, db, *other.record) > 0;
    };
    sorted.insert(std::find_if(sorted.begin(), sorted.end(), isOutranked), type);
  }
  // The cut comes after sorting, so that the best ones remain. The minimum keeps resize() from
  // padding a short list with empty entries.
  sorted.resize(std::min(sorted.size(), limit));
  for (const FoundType& type : sorted) {
    if (!yieldDeclared(db, type, yield)) break;
  }
}

SharedQueryResult dynamicType(const QDDatabase& db, const std::string& identifier) {
  // Lets the pedigree reach beyond the parents named in the identifier: where a parent has an
  // active declaration, the database supplies that parent's pedigree, and nullopt says that there
  // is none.
  const auto declaredPedigree = [&](std::string_view parent) -> std::optional<Pedigree> {
    const FoundType type = _GXGetActiveTypeForRBStringIdentifier(db, parent);
    if (!type) return std::nullopt;
    return _GXTypeCopyPedigreeInternal(db, type.unit);
  };
  return std::make_shared<_GXDynamicType>(identifier, _GXDynamicCopyPedigree(identifier, declaredPedigree));
}

class _GXTypeQueryWithIdentifier final : public _GXTypeQuery {
 public:
  QD_CODABLE;
  explicit _GXTypeQueryWithIdentifier(std::string_view identifier) : _identifier(identifier) {}
  explicit _GXTypeQueryWithIdentifier(Decoder& decoder) : _identifier(decoder.require<std::string>("identifier")) {}
  void encodeWithCoder(Encoder& encoder) const override { encoder.encode("identifier", _identifier); }

  std::string description() const override {
    return format("%@ { identifier = %@ }", _GXTypeQuery::description(), _identifier);
  }

  // Has to agree with the two early exits of the enumeration below, which come before the database
  // context is opened: an invalid identifier fails, and a dynamic one without parents is built
  // from its own text.
  bool _canResolveLocallyWithoutMappingDatabase() const override {
    return !_GXTypeIdentifierIsValid(_identifier) || isDynamicWithoutParents();
  }

  Result<> _enumerateWithParlonConnection(const Connection*, QueryYield yield) const override {
    if (!_GXTypeIdentifierIsValid(_identifier)) return fail(Status::BadParameter);
    if (isDynamicWithoutParents()) {
      yield(std::make_shared<_GXDynamicType>(_identifier, Pedigree{_identifier}));
      return {};
    }

    // A dynamic identifier that gets this far has parents, and their pedigrees must be read from
    // the database.
    const QDContext context = QD_TRY(_QDContextInit());
    if (_GXTypeIdentifierIsDynamic(_identifier)) {
      yield(dynamicType(context.db(), _identifier));
    } else if (const std::vector<FoundType> types = declarations(context.db()); !types.empty()) {
      // The limit equals the number of types, so nothing is cut. The active declaration comes
      // first, which resolvedType() relies on when it takes the front result.
      yieldBestFirst(context.db(), types, types.size(), yield);
    } else {
      // A valid identifier still gets an object when no declaration was collected, with a pedigree
      // of itself alone. Identifiers with only inactive declarations end here too, unless those
      // were asked for.
      yield(std::make_shared<_GXConcreteType>(_identifier, Pedigree{_identifier}));
    }
    return {};
  }

 private:
  bool isDynamicWithoutParents() const {
    return _GXTypeIdentifierIsDynamic(_identifier) && _GXDynamicCopyParentIdentifiers(_identifier).empty();
  }

  std::vector<FoundType> declarations(const QDDatabase& db) const {
    std::vector<FoundType> types;
    _GXEnumerateTypesForRBStringIdentifier(db, _identifier, TypeRelation::Declares, [&](FoundType type) {
      if (type->isActive() || _resolveInactiveDeclarations()) types.push_back(type);
    });
    return types;
  }

  // Type identifiers match without regard to case, but a dynamic one is decoded as spelt: only the same spelling
  // gets the same answer.
  bool hasSameParameters(const _QDQuery& other) const override {
    // The cast needs the other query to be of this same class; nothing here checks it.
    const std::string& otherIdentifier = static_cast<const _GXTypeQueryWithIdentifier&>(other)._identifier;
    const bool spellingMatters = _GXTypeIdentifierIsDynamic(_identifier) || _GXTypeIdentifierIsDynamic(otherIdentifier);
    return _GXTypeQuery::hasSameParameters(other) &&
           (spellingMatters ? _identifier == otherIdentifier : GXTypeEqual(_identifier, otherIdentifier));
  }
  // The hash may be the same for two spellings of a dynamic identifier that compare unequal. What
  // matters is the reverse: spellings that compare equal must share a hash.
  size_t hashOfParameters() const override { return _GXTypeQuery::hashOfParameters() ^ _GXTypeHash(_identifier); }

  const std::string _identifier;
};

class _GXTypeQueryWithTags final : public _GXTypeQuery {
 public:
  QD_CODABLE;
  _GXTypeQueryWithTags(std::string_view tag, std::string_view tagClass, std::optional<std::string_view> conformsTo,
                       int32_t limit)
      : _tag(tag), _tagClass(tagClass), _conformsTo(conformsTo), _limit(limit) {}
  explicit _GXTypeQueryWithTags(Decoder& decoder)
      : _tag(decoder.require<std::string>("tag")),
        _tagClass(decoder.require<std::string>("tagClass")),
        _conformsTo(decoder.decode<std::string>("conformsTo")),
        _limit(decoder.decodeOrDefault<int32_t>("limit")) {}

  void encodeWithCoder(Encoder& encoder) const override {
    encoder.encode("tag", _tag);
    encoder.encode("tagClass", _tagClass);
    encoder.encode("conformsTo", _conformsTo);
    encoder.encode("limit", _limit);
  }

  std::string description() const override {
    return format("%@ { tag = %@, tagClass = %@, conformsTo = %@ }", _GXTypeQuery::description(), _tag, _tagClass,
                  _conformsTo);
  }

  Result<> _enumerateWithParlonConnection(const Connection*, QueryYield yield) const override {
    const QDContext context = QD_TRY(_QDContextInit());
    const QDDatabase& db = context.db();
    const std::vector<FoundType> types = QD_TRY(declarations(db));
    if (types.empty()) {
      // No declared type matched, so the answer is a single type made from the tag, its class and
      // the wanted ancestor.
      yield(dynamicType(db, _GXTypeCreateDynamicIdentifierForTag(_tagClass, _tag, _conformsTo)));
    } else {
      // A limit of 0 becomes 1. The value is positive here, so it converts to size_t without
      // wrapping.
      yieldBestFirst(db, types, std::max(_limit, 1), yield);
    }
    return {};
  }

 private:
  // Only active declarations are bound to their tags.
  Result<std::vector<FoundType>> declarations(const QDDatabase& db) const {
    std::vector<FoundType> types;
    const TypeUnit ancestor = _conformsTo ? _GXGetActiveTypeForRBStringIdentifier(db, *_conformsTo).unit : TypeUnit();
    // No declared type can conform to an undeclared ancestor, so the list is empty and the caller
    // falls back to the dynamic type. Without this exit the empty unit would pass for "no ancestor
    // wanted" in the filter below and let every type through.
    if (_conformsTo && !ancestor) return types;
    if (_limit < 0) return fail(Status::BadParameter);
    _GXEnumerateTypesForTag(db, _tagClass, _tag, [&](FoundType type) {
      if (!ancestor || _GXTypeConformsTo(db, type.unit, ancestor)) types.push_back(type);
      // With a limit of 0 or 1 the walk ends at the first type that passes the filter, so the
      // order of the enumeration decides. A larger limit has to see all matches before they can be
      // ranked: of five matches with a limit of 3, five are collected and sorted, and three are
      // yielded.
      return _limit <= 1 && !types.empty() ? Visit::Stop : Visit::Continue;
    });
    return types;
  }

  // References to the fields, so comparing copies no text. Texts count as spelt: the tags "XML"
  // and "xml" make two different queries.
  auto parameters() const { return std::tie(_tag, _tagClass, _conformsTo, _limit); }
  bool hasSameParameters(const _QDQuery& other) const override {
    return _GXTypeQuery::hasSameParameters(other) &&
           parameters() == static_cast<const _GXTypeQueryWithTags&>(other).parameters();
  }
  size_t hashOfParameters() const override {
    // One hasher serves both the plain strings and the optional one, through views. It must cover
    // no more than parameters() compares, or equal queries could hash differently.
    const std::hash<std::optional<std::string_view>> hash;
    const size_t texts = combineHashes(combineHashes(hash(_tag), hash(_tagClass)), hash(_conformsTo));
    return _GXTypeQuery::hashOfParameters() ^ combineHashes(texts, _limit);
  }

  const std::string _tag;
  const std::string _tagClass;
  const std::optional<std::string> _conformsTo;
  const int32_t _limit;
};

class _GXTypeQueryWithParentIdentifier final : public _GXTypeQuery {
 public:
  QD_CODABLE;
  explicit _GXTypeQueryWithParentIdentifier(std::string_view identifier) : _parentIdentifier(identifier) {}
  explicit _GXTypeQueryWithParentIdentifier(Decoder& decoder)
      : _parentIdentifier(decoder.require<std::string>("parentIdentifier")) {}
  void encodeWithCoder(Encoder& encoder) const override { encoder.encode("parentIdentifier", _parentIdentifier); }

  std::string description() const override {
    return format("%@ { parent = %@ }", _GXTypeQuery::description(), _parentIdentifier);
  }

  // An identifier that cannot be declared is refused before any database is opened, so the refusal
  // can be given locally.
  bool _canResolveLocallyWithoutMappingDatabase() const override { return !canIdentifierHaveChildren(); }

  Result<> _enumerateWithParlonConnection(const Connection*, QueryYield yield) const override {
    if (!canIdentifierHaveChildren()) return fail(Status::BadParameter);
    const QDContext context = QD_TRY(_QDContextInit());
    const QDDatabase& db = context.db();
    // Children go out as they are found, unsorted and without a limit. Finding none is a success
    // with no results.
    _GXEnumerateTypesForRBStringIdentifier(db, _parentIdentifier, TypeRelation::ConformsTo, [&](FoundType child) {
      return yieldDeclared(db, child, yield) ? Visit::Continue : Visit::Stop;
    });
    return {};
  }

 private:
  bool canIdentifierHaveChildren() const { return _GXTypeIdentifierIsDeclarable(_parentIdentifier); }

  // Dynamic spellings need no exception here, unlike in the query by identifier: the text is only
  // checked and looked up, never decoded.
  bool hasSameParameters(const _QDQuery& other) const override {
    return _GXTypeQuery::hasSameParameters(other) &&
           GXTypeEqual(_parentIdentifier,
                       static_cast<const _GXTypeQueryWithParentIdentifier&>(other)._parentIdentifier);
  }
  size_t hashOfParameters() const override { return _GXTypeQuery::hashOfParameters() ^ _GXTypeHash(_parentIdentifier); }

  const std::string _parentIdentifier;
};

class _GXTypeQueryForAllIdentifiers final : public _GXTypeQuery {
 public:
  QD_CODABLE;
  _GXTypeQueryForAllIdentifiers() = default;
  // There are no parameters to read.
  explicit _GXTypeQueryForAllIdentifiers(Decoder&) {}

  bool _shouldCacheResolvedResults() const override { return false; }

  Result<> _enumerateWithParlonConnection(const Connection*, QueryYield yield) const override {
    const QDContext context = QD_TRY(_QDContextInit());
    const QDDatabase& db = context.db();
    // Walks the records, not the identifiers, so with inactive declarations included one
    // identifier can appear several times; copyIdentifiers() removes such repeats.
    TWStoreEnumerateRecords<GXTypeData>(db.store(), db.schema().typeTable, [&](TypeUnit unit, const GXTypeData& type) {
      if (!type.isActive() && !_resolveInactiveDeclarations()) return Visit::Continue;
      return yieldDeclared(db, {unit, &type}, yield) ? Visit::Continue : Visit::Stop;
    });
    return {};
  }
};

QD_DEFINE_CODABLE(_GXTypeQueryWithIdentifier, _GXTypeQuery);
QD_DEFINE_CODABLE(_GXTypeQueryWithTags, _GXTypeQuery);
QD_DEFINE_CODABLE(_GXTypeQueryWithParentIdentifier, _GXTypeQuery);
QD_DEFINE_CODABLE(_GXTypeQueryForAllIdentifiers, _GXTypeQuery);

}  // namespace

QD_DEFINE_CODABLE(_GXTypeQuery, _QDQuery);

SharedType resolvedType(std::string_view identifier) {
  std::vector<SharedType> types = _GXTypeQuery::typeQueryWithIdentifier(identifier)->resolve();
  // The query is new and has not asked for inactive declarations, so for a declared identifier the
  // front result is the active one.
  return types.empty() ? nullptr : std::move(types.front());
}

SharedTypeQuery _GXTypeQuery::typeQueryWithIdentifier(std::string_view identifier) {
  return std::make_shared<_GXTypeQueryWithIdentifier>(identifier);
}

SharedTypeQuery _GXTypeQuery::typeQueryWithTag(std::string_view tag, std::string_view tagClass,
                                               std::optional<std::string_view> conformsTo, int32_t limit) {
  return std::make_shared<_GXTypeQueryWithTags>(tag, tagClass, conformsTo, limit);
}

SharedTypeQuery _GXTypeQuery::typeQueryWithDescendantsOfIdentifier(std::string_view identifier) {
  return std::make_shared<_GXTypeQueryWithParentIdentifier>(identifier);
}

SharedTypeQuery _GXTypeQuery::typeQueryForAllDeclaredIdentifiers() {
  return std::make_shared<_GXTypeQueryForAllIdentifiers>();
}

std::vector<SharedType> _GXTypeQuery::resolve() {
  // Works only on a query owned by a shared pointer, as the factories return it; on any other
  // object shared_from_this() throws.
  const SharedQuery self = shared_from_this();
  Result<PartialAnswers> answers = _QDQueryContext::defaultContext().resolveQueries({&self, 1});
  std::vector<SharedType> types;
  // Either the whole call or this one query can fail. Both give an empty list, which a caller
  // cannot tell from a query without results.
  if (!answers || !answers->front()) return types;
  for (SharedQueryResult& result : *answers->front()) {
    if (auto type = std::dynamic_pointer_cast<const _GXType>(std::move(result))) types.push_back(std::move(type));
  }
  return types;
}

std::vector<std::string> _GXTypeQuery::copyIdentifiers() {
  const std::vector<SharedType> types = resolve();
  // Views into the type objects, which the vector above keeps alive. Views into the growing result
  // would dangle, since short strings move with their buffer when it reallocates.
  std::unordered_set<std::string_view> seen;
  std::vector<std::string> identifiers;
  for (const SharedType& type : types) {
    if (seen.insert(type->identifier()).second) identifiers.push_back(type->identifier());
  }
  return identifiers;
}

// A query rebuilt from its coded form starts with the flag off, as no encoder writes it; this
// takes it over from the original, which must be a type query as well.
void _GXTypeQuery::adoptUncodedState(const _QDQuery& original) {
  _resolvesInactive = static_cast<const _GXTypeQuery&>(original)._resolvesInactive;
}

// The flag takes part so that a query that wants inactive declarations is not equal to one that
// does not. Overrides must call this along with their own comparison.
bool _GXTypeQuery::hasSameParameters(const _QDQuery& other) const {
  return _resolvesInactive == static_cast<const _GXTypeQuery&>(other)._resolvesInactive;
}

void registerTypeClasses() {
  // A new concrete type or query class has to be added here, besides its QD_DEFINE_CODABLE, before
  // it can be decoded. _GXType and _GXTypeQuery are absent because objects are made only of their
  // subclasses.
  registerCodableClasses({
      &_GXConcreteType::kClass,
      &_GXDynamicType::kClass,
      &_GXDeclaredType::kClass,
      &_GXTypeQueryWithIdentifier::kClass,
      &_GXTypeQueryWithTags::kClass,
      &_GXTypeQueryWithParentIdentifier::kClass,
      &_GXTypeQueryForAllIdentifiers::kClass,
  });
}

}  // namespace quodra
