// Type identifiers: one name for each kind of data, whatever a file name or a server calls it.
//
//   auto type = GXTypeCreatePreferredIdentifierForTag(kGXTagClassFilenameExtension, "JPG");  // "public.jpeg"
//   GXTypeConformsTo(*type, kGXTypeImage);                                                   // true
//   GXTypeCopyPreferredTagWithClass(*type, kGXTagClassMIMEType);                             // "image/jpeg"
//
// A type has *tags*, such as its extensions and MIME types, and *conforms to* its parents and to all their ancestors.
// Most types are *declared* by a bundle. A tag that no declared type carries gets a *dynamic* identifier, which has the
// tag encoded in it and so means the same on every device. Identifiers are compared without regard to case;
// Identifier.h has that, and everything else that their text alone can tell.
//
// Any thread may call these. None reports an error: an invalid identifier, or a registry that cannot be reached, gives
// the empty answer. A process that may not map the database waits for the daemon, unless it has asked the same before.
#pragma once

#include <span>

#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Base/TypeIdentifiers/DeviceModel.h>
#include <quodra/Base/TypeIdentifiers/DynamicIdentifier.h>
#include <quodra/Base/TypeIdentifiers/Identifier.h>
#include <quodra/Platform/Values/URL.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

// ---- From tags to types. With `conformingTo` only types that conform to it count, and a dynamic type gets it as its
// parent.

// The best declared type that carries the tag, or else the tag's dynamic type.
QD_EXPORT std::optional<std::string> GXTypeCreatePreferredIdentifierForTag(
    std::string_view tagClass, std::string_view tag, std::optional<std::string_view> conformingTo = std::nullopt);

// All the declared types that carry it, best first, or else the dynamic type alone.
QD_EXPORT std::vector<std::string> GXTypeCreateAllIdentifiersForTag(
    std::string_view tagClass, std::string_view tag, std::optional<std::string_view> conformingTo = std::nullopt);

// The dynamic type, even when a declared one carries the tag.
QD_EXPORT std::string _GXTypeCreateDynamicIdentifierForTag(std::string_view tagClass, std::string_view tag,
                                                           std::optional<std::string_view> conformingTo = std::nullopt);

// ---- From types to tags. A type does not inherit the tags of its parents.

// The first tag of the class that the type declares, or that a dynamic type records; nothing when it has none.
QD_EXPORT std::optional<std::string> GXTypeCopyPreferredTagWithClass(std::string_view identifier,
                                                                     std::string_view tagClass);
// The preferred one first.
QD_EXPORT std::vector<std::string> GXTypeCopyAllTagsWithClass(std::string_view identifier, std::string_view tagClass);

// The identifiers under which a device that lacks the type's declaration knows it: one for each tag.
QD_EXPORT std::vector<std::string> _GXTypeCopyDynamicIdentifiersForTags(std::string_view identifier);

// The name, with an extension of the type or of an ancestor appended unless the one that it has fits already. Nothing
// is ever removed: as a JPEG image, "notes.txt" is "notes.txt.jpeg".
QD_EXPORT std::string _GXTypeCreateSuggestedFilename(std::string_view name, std::string_view identifier);

// ---- Conformance

// Every type conforms to itself, declared or not.
QD_EXPORT bool GXTypeConformsTo(std::string_view identifier, std::string_view ancestor);

// The types that it names as its parents, in its order, and the declared types that name it.
QD_EXPORT std::vector<std::string> GXTypeCopyParentIdentifiers(std::string_view identifier);
QD_EXPORT std::vector<std::string> GXTypeCopyChildIdentifiers(std::string_view identifier);

// The type and all that it conforms to.
QD_EXPORT Pedigree _GXTypeCopyPedigreeSet(std::string_view identifier);
// The same in order: the type first, then nearer ancestors before farther ones. A dynamic type without a parent gives
// none at all, and an invalid identifier only itself.
QD_EXPORT std::vector<std::string> _GXTypeCopyPedigree(std::string_view identifier);

// ---- Declarations. When several bundles declare a type, these answer from the declaration that is active.

enum class GXTypeStatus : int32_t { Invalid = -1, Undeclared = 0, Declared = 1, Dynamic = 2 };

// Whether the identifier is valid, declared by an active declaration or dynamic.
QD_EXPORT GXTypeStatus _GXTypeGetStatus(std::string_view identifier);
// Whether an active declaration of it is registered.
QD_EXPORT bool GXTypeIsDeclared(std::string_view identifier);
// Whether the type is so general that a claim on it is a claim on any document.
QD_EXPORT bool _GXTypeIsWildcard(std::string_view identifier);

// For people, in the user's language. A type without a description takes that of an ancestor.
QD_EXPORT std::optional<std::string> GXTypeCopyDescription(std::string_view identifier);
// The type's own description in every language, and the unlocalized one under "QDDefaultLocalizedValue".
QD_EXPORT std::optional<Dictionary> _GXTypeCopyDescriptionLocalizationDictionary(std::string_view identifier);

// With the keys of Constants.h, as a bundle would write it.
QD_EXPORT std::optional<Dictionary> GXTypeCopyDeclaration(std::string_view identifier);
// The bundle whose declaration is active; nothing for an undeclared type.
QD_EXPORT std::optional<URL> GXTypeCopyDeclaringBundleURL(std::string_view identifier);

// Every type that is declared, each once.
QD_EXPORT std::vector<std::string> _GXCopyDeclaredTypeIdentifiers();

// Fetches these types from the daemon in one message, so that questions about them need none. It does nothing in a
// process that may map the database.
QD_EXPORT void _GXTypePrecachePropertiesOfIdentifiers(std::span<const std::string> identifiers);

// ---- Devices

// The type that describes a model of device, or without a model code this device. A model that is not known gets the
// type of its family, or the generic one.
QD_EXPORT std::string _QDCreateDeviceTypeIdentifierWithModelCode(std::optional<std::string_view> modelCode);
// The same, preferring a type that is declared for that colour of enclosure.
QD_EXPORT std::string _QDCreateDeviceTypeIdentifierWithModelCodeAndColorComponents(
    std::optional<std::string_view> modelCode, std::optional<EnclosureColor> color);

// ---- Debugging

// Writes the value to standard error.
QD_EXPORT void GXTypeShow(const Value& value);

}  // namespace quodra
