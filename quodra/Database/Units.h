// The identifiers of the registry's records, one type for each table, so that one cannot be passed for another.
#pragma once

#include <quodra/Base/TWStore/Identifiers.h>

namespace quodra {

using AliasUnit = UnitOf<struct QDAliasData>;
using BindingListUnit = UnitOf<struct QDBindingList>;
using BundleUnit = UnitOf<struct QDBundleData>;
using ClaimUnit = UnitOf<struct QDClaimData>;
using ContainerUnit = UnitOf<struct QDContainerData>;
using ExtensionPointUnit = UnitOf<struct QDExtensionPointData>;
using HandlerPrefUnit = UnitOf<struct QDHandlerPref>;
using PlistUnit = UnitOf<struct QDPlistData>;
using PluginUnit = UnitOf<struct QDPluginData>;
using TypeUnit = UnitOf<struct GXTypeData>;

}  // namespace quodra
