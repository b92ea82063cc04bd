// What the disk and the registry together know of a node. Readers, as in QDDatabase.h.
#pragma once

#include <quodra/Database/Bundles/BundleData.h>
#include <quodra/Database/Evaluator/BindingEvaluator.h>
#include <quodra/Database/Registrar.h>

namespace quodra {

// What to find out. Each costs something, so ask only for what is needed.
enum class InfoRequest : uint32_t {
  Extension = 0x1,
  TypeAndCreator = 0x2,
  BasicFlags = 0x4,
  ApplicationFlags = 0x8,
  AllFlags = 0x10,
  Icon = 0x20,
  VisibilityFlags = 0x40,  // Invisible and ExtensionHidden. Asked for alone, it needs no database.
};
QD_FLAGS(InfoRequest);
using InfoRequests = Flags<InfoRequest>;

struct QDItemInfo {
  ItemFlags flags;
  TypeAndCreator codes;
  std::optional<std::string> extension;  // As the name spells it.
  std::optional<std::string> iconFileName;
  ClaimUnit claim;  // The one that lends the icon.
  bool isApplet = false;
};

// Without a context it opens one. `binding`, which needs a context to point into, receives the item's handler, or is
// left empty.
Result<QDItemInfo> _QDCopyInfoForNode(QDContext* context, const FSNode& node, InfoRequests requests,
                                      QDBinding* binding = nullptr);

// The registered bundle at the node, or none. With UpdateContext the context may move to a newer snapshot.
BundleUnit findBundleOfNode(QDContext& context, const FSNode& node, RegistrationOptions options);

// An application is opened by a shell, whatever the user prefers and whoever made it.
inline constexpr BindingOptions kApplicationBindingOptions =
    BindingOption::IgnoreHandlerPrefs | BindingOption::IgnoreCreator;

// A package's codes: those of `record`, or of the record of a registered application, or the node's own, or zeros.
TypeAndCreator _QDGetNodePkgInfo(const QDContext& context, const FSNode& node, const QDBundleData* record = nullptr);

// What is assumed of an application whose information property list does not say.
struct ApplicationDefaults {
  bool isPackage = false;
  bool prefersNative = false;
  bool requiresClassic = false;
};
ItemFlags _QDGetApplicationFlagsFromPlist(const Dictionary& info, ApplicationDefaults defaults);

// The node's tags and best type, for the evaluator. FileNotFound for what is no file, directory or link. An empty MIME
// type is none.
Result<QDTypeData> _QDTypeDataInitForNode(const QDContext& context, const FSNode& node, std::string_view mimeType = {},
                                          BindingOptions options = {});

}  // namespace quodra
