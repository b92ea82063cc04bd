/*
 * Settles an item's type from its coarse content type and its tags, then restates the result in
 * the store's references. _QDTypeDataGetBestType starts from the content type, lets the extension
 * and then the MIME type replace it, and when neither does, may mark one tag as the source of a
 * dynamic type. The portfolio functions read what it leaves in the type data, so it has to run
 * first: a `dynamicTag` of None is what makes a portfolio count as declared.
 */
#include <algorithm>

#include <quodra/Base/TypeIdentifiers/Constants.h>
#include <quodra/Database/Evaluator/TypeData.h>
#include <quodra/Database/Strings.h>
#include <quodra/Database/Types/TypeLookup.h>

namespace quodra {
namespace {

// Items whose extension says nothing about them.
constexpr std::array kTypesWithoutExtension{kGXTypeAVCHDCollection, kGXTypeAliasFile, kGXTypeMountPoint, kGXTypeSymLink,
                                            kGXTypeVolume};
// Types so wide that an unknown tag is worth a dynamic type.
constexpr std::array kGenericTypes{kGXTypePackage, kGXTypeUnixExecutable, kGXTypeItem, kGXTypeData};

bool isAmong(std::string_view type, std::span<const std::string_view> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

// An option that asks for one tag only rules the other two out.
bool mayUse(BindingOptions options, BindingOption tag) { return !options.has(kSingleTagOptions.without(tag)); }

// On failure `data` is left as it was, so the next tag can be tried against the same starting
// type. On success an executable becomes plain data, because a tag with a known type marks it as a
// document.
bool adoptTypeOfTag(const QDDatabase& db, QDBindingMapID map, std::string_view tag, QDTypeData& data) {
  const FoundType found = _QDGetTypeForTagChars(db, map, tag, data.type);
  if (!found) return false;
  data.type = found.unit;
  if (data.contentType == kGXTypeUnixExecutable) data.contentType = kGXTypeData;
  return true;
}

bool adoptTypeOfExtension(const QDDatabase& db, QDTypeData& data) {
  if (!adoptTypeOfTag(db, QDBindingMapID::Extension, data.extension, data)) {
    // An executable whose extension is bound to nothing at all is also taken for a document. It
    // then gets a dynamic type from that extension and keeps the data type as its base. If the
    // extension is bound but gave no type here, the item stays an executable.
    const bool isUnknown = boundValues(db, QDBindingMapID::Extension, data.extension).empty();
    if (isUnknown && data.contentType == kGXTypeUnixExecutable) data.contentType = kGXTypeData;
    return false;
  }
  if (data.contentType == kGXTypeDirectory) {
    data.contentType = _GXTypeConformsTo(db, data.type, _GXTypeGetTypePackage(db)) ? kGXTypePackage : kGXTypeFolder;
  }
  return true;
}

}  // namespace

std::string_view QDTypeData::dynamicTagValue() const {
  // The order must follow DynamicTag's enumerators, as the tag is the index; None picks the empty
  // view. The result points into this object's strings.
  const std::string_view values[] = {{}, extension, typeCode, mimeType};
  return values[static_cast<size_t>(dynamicTag)];
}

std::string_view QDTypeData::dynamicTagClass() const {
  constexpr std::string_view kClasses[] = {{}, kGXTagClassFilenameExtension, kGXTagClassOSType, kGXTagClassMIMEType};
  return kClasses[static_cast<size_t>(dynamicTag)];
}

void _QDTypeDataGetBestType(const QDContext& context, BindingOptions options, QDTypeData& data) {
  const QDDatabase& db = context.db();
  const bool hasTypeCode = mayUse(options, BindingOption::OnlyTypeCode) && !_QDIsNullOSTypeString(data.typeCode);
  const bool hasMIMEType = mayUse(options, BindingOption::OnlyMIMEType) && !data.mimeType.empty();
  const bool hasExtension = mayUse(options, BindingOption::OnlyExtension) && !data.extension.empty() &&
                            !isAmong(data.contentType, kTypesWithoutExtension);

  // An executable file may well be a document, so its tags may name any kind of data.
  data.type = data.contentType == kGXTypeUnixExecutable
                  ? _GXTypeGetTypeData(db)
                  : _GXGetActiveTypeForRBStringIdentifier(db, data.contentType).unit;
  // Both returns below rely on this: a type adopted from a tag must count as declared.
  data.dynamicTag = DynamicTag::None;
  if (hasExtension && adoptTypeOfExtension(db, data)) return;
  if (hasMIMEType && adoptTypeOfTag(db, QDBindingMapID::MIMEType, data.mimeType, data)) return;

  // No tag named a type for the directory, so it is a plain folder. The content type set here also
  // makes _QDGetTypePortfolioForNode drop the extension.
  if (data.contentType == kGXTypeDirectory) {
    data.contentType = kGXTypeFolder;
    data.type = _GXTypeGetTypeFolder(db);
  } else if (isAmong(data.contentType, kGenericTypes)) {
    // The type code is never used to look up a type in this function; it serves only here, after
    // the extension and before the MIME type.
    data.dynamicTag = hasExtension  ? DynamicTag::Extension
                      : hasTypeCode ? DynamicTag::TypeCode
                      : hasMIMEType ? DynamicTag::MIMEType
                                    : DynamicTag::None;
    // The type was widened to data for the lookups above. An item that is still an executable gets
    // its own type back.
    if (data.contentType == kGXTypeUnixExecutable)
      data.type = _GXGetActiveTypeForRBStringIdentifier(db, kGXTypeUnixExecutable).unit;
  }
}

QDTypePortfolio makeTypePortfolio(const QDDatabase& db, const QDTypeData& data) {
  return {
      .creator = data.creator,
      .type = data.type,
      .declared = data.dynamicTag == DynamicTag::None,
      .extension = findBindingString(db, QDBindingMapID::Extension, data.extension),
      .typeCode = _QDDatabaseGetStringForRBString(db, data.typeCode, Fold::No),
      .mimeType = findBindingString(db, QDBindingMapID::MIMEType, data.mimeType),
  };
}

QDTypePortfolio _QDGetTypePortfolioForNode(const QDDatabase& db, const QDTypeData& data) {
  QDTypePortfolio portfolio = makeTypePortfolio(db, data);
  if (data.contentType == kGXTypeVolume || data.contentType == kGXTypeFolder) {
    portfolio.typeCode = _QDDatabaseGetStringForOSType(
        db, data.contentType == kGXTypeVolume ? fourCharacterCode("disk") : fourCharacterCode("fold"));
    portfolio.extension = {};
  }
  return portfolio;
}

}  // namespace quodra
