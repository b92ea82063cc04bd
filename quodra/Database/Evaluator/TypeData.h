// What is known of an item's type before a handler is looked for. Readers, as in QDDatabase.h.
#pragma once

#include <quodra/Base/Text/OSType.h>
#include <quodra/Database/Session/Context.h>
#include <quodra/Platform/Core/Flags.h>

namespace quodra {

enum class BindingOption : uint32_t {
  IgnoreHandlerPrefs = 0x2,
  IgnoreCreator = 0x4,
  RequireCreator = 0x10,  // Parent types are then not tried.
  OnlyTypeCode = 0x20,
  OnlyExtension = 0x40,
  OnlyMIMEType = 0x80,
  SkipNodeCheck = 0x100,  // Do not look whether the bundle is still on disk.
  NoParentTypes = 0x1000,
  RequireIcon = 0x2000,
};
QD_FLAGS(BindingOption);
using BindingOptions = Flags<BindingOption>;

inline constexpr BindingOptions kSingleTagOptions =
    BindingOption::OnlyTypeCode | BindingOption::OnlyExtension | BindingOption::OnlyMIMEType;

// Not among the types that clients can name.
inline constexpr std::string_view kGXTypeAVCHDCollection = "public.avchd-collection";

// Which of an item's tags a dynamic type would be made from.
enum class DynamicTag : uint8_t { None, Extension, TypeCode, MIMEType };

struct QDTypeData {
  // Both are empty when the type is declared.
  std::string_view dynamicTagValue() const;
  std::string_view dynamicTagClass() const;

  OSType creator = 0;
  std::string_view contentType;  // A constant, or text that outlives this.
  std::string extension;         // Folded.
  std::string typeCode;          // As tagForOSType() gives it.
  std::string mimeType;          // Folded.
  TypeUnit type;
  DynamicTag dynamicTag = DynamicTag::None;
};

inline bool _QDIsNullOSTypeString(std::string_view code) { return code.empty() || code == "????"; }

// Narrows the content type down by the tags: sets `type` and `dynamicTag`, and may change `contentType`.
void _QDTypeDataGetBestType(const QDContext& context, BindingOptions options, QDTypeData& data);

// The same item in the store's own references. A string that is not stored is the zero reference.
struct QDTypePortfolio {
  OSType creator = 0;
  TypeUnit type;
  bool declared = false;
  StringRef extension;
  StringRef typeCode;
  StringRef mimeType;
};

QDTypePortfolio makeTypePortfolio(const QDDatabase& db, const QDTypeData& data);
// Volumes and folders get fixed type codes and no extension.
QDTypePortfolio _QDGetTypePortfolioForNode(const QDDatabase& db, const QDTypeData& data);

}  // namespace quodra
