// The dump's blocks for plug-ins and extension points.

#include <quodra/Database/Dump/Dump.h>
#include <quodra/Database/Dump/DumpWriter.h>
#include <quodra/Database/Plugins/ExtensionPointData.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Records/Container.h>

namespace quodra {
namespace {

constexpr FlagName<PluginFlag> kPluginFlagNames[] = {
    {PluginFlag::ZorvelInternal, "is-zorvel-internal"},
    {PluginFlag::HasLocalizedName, "has-localized-name"},
    {PluginFlag::InTrash, "is-in-trash"},
    {PluginFlag::InFramework, "is-in-framework"},
    {PluginFlag::IsOverride, "is-override"},
    {PluginFlag::HasOverride, "has-override"},
    {PluginFlag::RequiresGarbageCollection, "requires-garbage-collection"},
    {PluginFlag::ProfileValidated, "profile-validated"},
    {PluginFlag::UPPValidated, "UPP-validated"},
};

std::string_view nameOf(PluginDirectory directory) {
  constexpr std::string_view kNames[] = {"/Applications",  "/Library",  "/System/Library",
                                         "~/Applications", "~/Library", "~"};
  const auto index = static_cast<size_t>(directory);
  return index < std::size(kNames) ? kNames[index] : "other";
}

}  // namespace

void _QDDisplayPluginData(FILE* stream, QDContext& context, PluginUnit unit, const QDPluginData& record) {
  const QDPluginData plugin = record;  // Testing its validity may refresh its container.
  QDDatabase& db = context.db();
  const DumpWriter out(stream, db);
  out.print("Container mount state: %s\n", _QDContainerCopyShortDescription(db, plugin.container));
  if (!pluginIsValid(db, plugin)) out.print("** invalid plugin!**\n");
  out.heading("plugin", unit);
  if (const QDContainerData* container = _QDContainerGet(db, plugin.container)) {
    if (container->flags.has(ContainerFlag::Root)) out.labelOnly("isOnRootVolume");
    if (container->flags.has(ContainerFlag::SystemManaged)) out.labelOnly("isSystemManaged");
  }

  if (plugin.machOUUIDs) out.strings("Mach-O UUIDs:", plugin.machOUUIDs);
  out.string("identifier:", plugin.identifier);
  out.string("bundleID:", plugin.bundleIdentifier);
  if (plugin.effectiveIdentifier) out.string("effectiveID:", plugin.effectiveIdentifier);
  out.string("name:", plugin.name);
  out.string("displayName:", plugin.displayName);
  out.number("parent:", plugin.containingBundle.value);
  out.text("path:", _QDAliasCopyShortDescription(db, plugin.bundleAlias));
  out.text("dataContainer:", _QDAliasCopyShortDescription(db, plugin.dataContainerAlias));
  out.string("EPID:", plugin.extensionPointIdentifier);
  out.string("EPName:", plugin.protocol);
  out.text("version:", _QDVersionNumberCopyStringRepresentation(plugin.version).value_or(""));
  out.version("sdkVersion:", plugin.sdkVersion);
  out.string("UUID:", plugin.uuid);
  out.string("CodeInfoID:", plugin.codeInfoIdentifier);
  out.string("signerOrg:", plugin.signerOrganization);
  out.text("flags:", flagWords(plugin.flags, kPluginFlagNames));
  out.text("reg date:", formatDate(_QDPluginGetRegistrationTime(plugin), DateStyle::Medium));
  out.text("directory:", nameOf(plugin.directory));
  out.plist("entitlements:", plugin.entitlements);
  out.plist("grpContainers:", plugin.groupContainers);
  out.plist("XVDict:", plugin.dictionary);
  out.plist("SDKData:", _QDPluginGetSDKDictionaryDataUnit(db, plugin));
}

void _QDDisplayExtensionPointData(FILE* stream, QDContext& context, ExtensionPointUnit unit,
                                  const QDExtensionPointData& record) {
  const DumpWriter out(stream, context.db());
  out.heading("extensionPt", unit);
  out.string("ExtPointID:", record.identifier);
  out.string("Name:", record.name);
  out.text("reg date:", formatDate(_QDExtensionPointGetRegistrationTime(record), DateStyle::Medium));
  out.beginLine("SDKDict:");
  out.print("\n%s\n", plistDictionary(context.db(), record.sdkDictionary));
}

}  // namespace quodra
