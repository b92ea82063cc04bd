/*
 * Implements what type objects have in common: tag lookup, conformance, the walk over ancestors,
 * and equality and hashing. These are built on the virtual accessors, so overriding
 * tagSpecification() or parentIdentifiers() also changes declaration() and with it equality.
 * Conformance is answered from the pedigree held in the object, while the walk over ancestors
 * resolves each parent with a new query, so the two can differ once the registry has changed. Only
 * the identifier and the pedigree are coded; a dynamic type works out its tags and parents from
 * the identifier whenever it is asked.
 */
#include <algorithm>

#include <quodra/Base/Text/CaseInsensitive.h>
#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Base/TypeIdentifiers/Identifier.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Type/TypeQuery.h>

namespace quodra {
namespace {

constexpr std::string_view kPedigreeKey = "pedigree";

// Order, case and repeats drop out, because both lists become sets of folded strings: [A, b]
// equals [B, a, a].
bool haveSameIdentifiers(const Value& a, const Value& b) {
  const auto foldedSet = [](const Value& list) {
    std::set<std::string> identifiers;
    for (const std::string& identifier : list.strings()) identifiers.insert(caseFolded(identifier));
    return identifiers;
  };
  return foldedSet(a) == foldedSet(b);
}

bool areEquivalent(std::string_view key, const Value& a, const Value& b) {
  if (key == kGXTypeIdentifierKey && a.string() && b.string()) return GXTypeEqual(*a.string(), *b.string());
  if (key == kGXTypeConformsToKey && a.array() && b.array()) return haveSameIdentifiers(a, b);
  return a == b;
}

}  // namespace

QD_DEFINE_CODABLE(_GXType, _QDQueryResult);
QD_DEFINE_CODABLE(_GXConcreteType, _GXType);
QD_DEFINE_CODABLE(_GXDynamicType, _GXConcreteType);

std::vector<std::string> _GXType::tagsWithClass(std::string_view tagClass) const {
  TagSpecification tags = tagSpecification();
  const auto found = tags.find(tagClass);
  // The specification is a local copy, so the list can be moved out of it.
  return found == tags.end() ? std::vector<std::string>() : std::move(found->second);
}

bool _GXType::conformsToTypeIdentifier(std::string_view identifier) const {
  return _pedigree().contains(lowercased(identifier));
}

void _GXType::_enumerateParentTypes(Visitor<const _GXType&> visit) const {
  // Starting with the type's own identifier keeps a cycle of parents from reporting the type as
  // its own ancestor.
  std::set<std::string> seen{identifier()};
  std::vector<std::string> pending;  // The next one last.
  const auto addParentsOf = [&](const _GXType& type) {
    const std::vector<std::string> parents = type.parentIdentifiers();
    // Reversed, so that the first parent is popped first. With parents [A, B] the stack holds B,
    // A; A is taken, and A's own parents then land above B and are visited before it.
    pending.insert(pending.end(), parents.rbegin(), parents.rend());
  };

  addParentsOf(*this);
  while (!pending.empty()) {
    // An identifier counts as seen even if it does not resolve, so it is queried once at most. The
    // iterator stays valid after the pop because the string now lives in the set.
    const auto [next, isNew] = seen.insert(std::move(pending.back()));
    pending.pop_back();
    const SharedType parent = isNew ? resolvedType(*next) : nullptr;
    if (!parent) continue;
    if (visit(*parent) == Visit::Stop) return;
    addParentsOf(*parent);
  }
}

Dictionary _GXType::declaration() const {
  Dictionary declaration{
      {kGXTypeIdentifierKey, identifier()},
      {kGXTypeVersionKey, version()},
      {kGXTypeDescriptionKey, _unlocalizedDescription()},
      {kGXKernelModuleIdentifierKey, _kernelExtensionName()},
  };
  Dictionary tagsByClass;
  for (const auto& [tagClass, tags] : tagSpecification()) tagsByClass.set(tagClass, Value::arrayOf(tags));
  // Empty parts are left out, not stored empty: equality compares the number of entries first.
  if (!tagsByClass.empty()) declaration.set(kGXTypeTagSpecificationKey, std::move(tagsByClass));
  if (const auto parents = parentIdentifiers(); !parents.empty())
    declaration.set(kGXTypeConformsToKey, Value::arrayOf(parents));
  if (_isWildcard()) declaration.set(kGXTypeIsWildcardKey, true);
  return declaration;
}

bool _GXType::isEqual(const _QDQueryResult& other) const {
  const auto* type = dynamic_cast<const _GXType*>(&other);
  // The class of the two objects plays no part beyond both being types. The pointer test spares
  // building two declarations.
  return type && (type == this || _isDeclarationEqualToDeclaration(declaration(), type->declaration()));
}

// Several declarations of one identifier share a hash, which isEqual() then tells apart.
size_t _GXType::hash() const { return _GXTypeHash(identifier()); }

std::string _GXType::description() const {
  const std::optional<URL> bundle = declaringBundleURL();
  return format("%@ { identifier = %@, bundle = %@ }", _QDQueryResult::description(), identifier(),
                bundle ? bundle->lastPathComponent() : kNullText);
}

bool _GXType::_isDeclarationEqualToDeclaration(const Dictionary& a, const Dictionary& b) {
  // With equal sizes one direction is enough: a key found only in b would leave some key of a
  // without a partner.
  return a.size() == b.size() && std::all_of(a.begin(), a.end(), [&](const Dictionary::Entry& entry) {
           return areEquivalent(entry.first, entry.second, b[entry.first]);
         });
}

_GXConcreteType::_GXConcreteType(Decoder& decoder) {
  std::optional<std::string> identifier = decoder.decode<std::string>(kGXTypeIdentifierKey);
  std::optional<Pedigree> pedigree = decoder.decode<Pedigree>(kPedigreeKey);
  if (identifier && pedigree) {
    _identifier = std::move(*identifier);
    _lineage = std::move(*pedigree);
  } else {
    // A constructor has no result to return, so the failure goes to the decoder, and both fields
    // stay empty.
    decoder.failCorrupt("A type needs an identifier and a pedigree.");
  }
}

void _GXConcreteType::encodeWithCoder(Encoder& encoder) const {
  encoder.encode(kGXTypeIdentifierKey, _identifier);
  encoder.encode(kPedigreeKey, _lineage);
}

TagSpecification _GXDynamicType::tagSpecification() const {
  TagSpecification tags;
  // If a tag class came twice, emplace would keep the first list.
  for (TagsOfClass& entry : _GXDynamicCopyTagSpecification(identifier()))
    tags.emplace(std::move(entry.tagClass), std::move(entry.tags));
  return tags;
}

std::vector<std::string> _GXDynamicType::parentIdentifiers() const {
  return _GXDynamicCopyParentIdentifiers(identifier());
}

}  // namespace quodra
