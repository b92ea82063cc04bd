// Turns the document types, URL types and type declarations of a newly added bundle into claims and types. Only the
// system's own bundles get URL types and type declarations, and only the others get document types.
//
// These are writers, as in QDDatabase.h, so `record` must be a copy. Entries that make no sense are skipped.
#pragma once

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Database/Types/TypeRecord.h>

namespace quodra {

inline constexpr std::string_view kURLSchemesKey = "RBBundleURLSchemes";
inline constexpr std::string_view kURLIsPrivateKey = "RBBundleURLIsPrivate";

// An entry that cannot be stored is logged.
void _QDRegisterDocumentTypes(QDDatabase& db, BundleUnit unit, const QDBundleData& record, const Array& documentTypes);

// Both go through every entry and return the first failure. What was stored goes when the bundle is removed.
Result<> _QDRegisterURLTypes(QDDatabase& db, BundleUnit unit, const QDBundleData& record, const Array& urlTypes);
Result<> _QDRegisterTypeDeclarations(QDDatabase& db, BundleUnit unit, const QDBundleData& record,
                                     const Array& declarations, Flags<TypeFlag> flags);

// Nobody owns a wildcard type: an owner's entry that lists some gives them up to an entry of the default rank.
Array _QDCopyDecomposedDocumentTypesForDocumentType(const QDDatabase& db, const Value& documentType);

}  // namespace quodra
