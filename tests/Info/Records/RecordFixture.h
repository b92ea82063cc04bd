// For tests that hand dictionaries straight to the record builder, with no bundle on the disk.
#pragma once

#include <map>

#include <quodra/Database/Bindings/Bindable.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Info/Records/BundleRecordBuilder.h>
#include <quodra/Info/RegistrationInfo.h>
#include <tests/Support/LocalRegistry.h>

namespace quodra::test {

class RecordFixture : public LocalRegistry {
 protected:
  static ContainerUnit container() {
    QDContext context = openContext();
    return must(_QDContainerFindOrRegisterWithNode(context, nodeAt(scratchPath()), {}));
  }

  // Of "com.example.App" at App.app, unless `info` has an identifier.
  static Result<BundleUnit> build(Dictionary info, const Dictionary& item = {},
                                  QDBundleClass bundleClass = QDBundleClass::Application) {
    if (!info.contains("RBBundleIdentifier")) info.set("RBBundleIdentifier", "com.example.App");
    QDBundleRecordBuilder builder({RegistrationAction::Bundle, bundleClass, {}, container(), {}},
                                  must(nodeAt("App.app").bookmarkData()));
    EXPECT_TRUE(builder.parseInfoPlist(info));
    builder.parseInstallationInfo(&item);
    builder.parseActivityTypesFromDictionary(info);
    builder.parseHYExtensionSDKDefinitionsFromDictionary(info);
    return builder.registerBundleRecord(db());
  }

  static size_t boundCount(QDBindingMapID map, std::string_view key) { return boundValues(db(), map, key).size(); }

  // The number of units in each table. Whatever leaks shows here, since a string that is still counted keeps its unit.
  static std::map<std::string, uint32_t> footprint() {
    container();
    std::map<std::string, uint32_t> counts;
    _TWStoreEnumerateTables(db().store(), [&](TableID table, std::string_view name, ByteView) {
      counts[std::string(name)] = TWStoreGetUnitCount(db().store(), table);
    });
    return counts;
  }

  static inline const Dictionary kSystemItem{{"ApplicationType", "System"}};
};

}  // namespace quodra::test
