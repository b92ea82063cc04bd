// A database without a daemon, and short ways to put hand-made bundle and plug-in records into it.
#pragma once

#include <quodra/Base/Defaults.h>
#include <quodra/Database/Bundles/BundleLookup.h>
#include <quodra/Database/Plugins/QDPluginBundle.h>
#include <quodra/Database/PropertyLists/QDPlist.h>
#include <quodra/Database/Records/Alias.h>
#include <quodra/Database/Records/Container.h>
#include <quodra/Database/Session/Session.h>
#include <quodra/Database/Strings.h>
#include <tests/Support/ScratchFiles.h>

namespace quodra::test {

// Googletest builds a new fixture for each test, so each has its own store. The strings and
// aliases that the helpers make go into that store, so a record built here belongs to this db.
class BundleFixture : public testing::Test {
 protected:
  // Static because it runs in the initializer of context, before the other members exist. The
  // server flag is shared by the whole process, so clearing it here also undoes what an earlier
  // test left set.
  static QDContext emptyContext() {
    _QDDefaults::sharedInstance().setHasServer(false);
    return QDContext(must(_QDDatabaseCreate(std::nullopt, geteuid(), must(_QDCreateEmptyStore()))));
  }
  static FSNode nodeAt(std::string_view path) {
    return must(FSNode::createWithFileSystemRepresentation(fixturePath(path)));
  }

  StringRef string(std::string_view text, Fold fold = Fold::No) {
    return _QDDatabaseCreateStringForRBString(db, text, fold);
  }
  ArrayID strings(const std::vector<std::string>& texts) { return must(createStringArray(db, texts, Fold::No)); }
  AliasUnit aliasTo(std::string_view directory) { return must(_QDAliasAddNode(db, nodeAt(putDirectory(directory)))); }
  template <class Unit>
  ArrayID array(const std::vector<Unit>& units) {
    return must(TWArrayCreate(db.store(), db.schema().arrays, units));
  }

  // Makes the directory too.
  QDBundleData application(std::string_view path, std::string_view identifier, uint64_t version = 1,
                           BundleFlags flags = {}) {
    QDBundleData bundle;
    bundle._clas = QDBundleClass::Application;
    bundle._bundleFlags = flags;
    bundle._itemFlags = ItemFlag::Container;
    bundle._version = _QDMakeVersionNumber(version, 0, 0);
    // Kept twice: folded, so that COM.example.app can find com.example.App, and as written, for
    // matches that tell the two apart.
    bundle.identifier = string(identifier, Fold::Yes);
    bundle.exactIdentifier = string(identifier);
    bundle.filename = string(lastPathComponent(path), Fold::Yes);
    bundle.alias = aliasTo(path);
    bundle.container = container;
    return bundle;
  }
  // Storing the record does not bind it; that is the second step. A test that wants an unbound
  // record calls _QDBundleAdd itself.
  BundleUnit add(const QDBundleData& bundle) {
    const BundleUnit unit = must(_QDBundleAdd(db, bundle));
    must(activateBundleBindings(db, unit));
    return unit;
  }

  QDPluginData plugin(std::string_view path, std::string_view identifier, std::string_view uuid,
                      PluginFlags flags = {}) {
    QDPluginData record;
    record.flags = flags;
    record.identifier = string(identifier);
    record.bundleIdentifier = string(identifier);
    record.protocol = string("com.example.point");
    record.uuid = string(uuid);
    record.bundleAlias = aliasTo(path);
    record.container = container;
    return record;
  }
  PluginUnit add(const QDPluginData& record) { return must(_QDPluginAdd(db, record)); }

  // A failure, including that nothing was found, becomes the empty unit, so a test can compare
  // units directly.
  BundleUnit find(const BundleCriteria& criteria) {
    return _QDBundleFindWithInfo(context, criteria).value_or(BundleUnit());
  }

  // Writes back a changed copy of the whole record, which leaves the container's other fields as
  // they were.
  void setMountState(MountState state) {
    QDContainerData record = *_QDContainerGet(db, container);
    record.mountState = state;
    must(_QDContainerSet(db, container, record));
  }

  // The order of these members matters: db refers into context, and container is registered
  // through context.
  QDContext context = emptyContext();
  QDDatabase& db = context.db();
  const ContainerUnit container = must(_QDContainerFindOrRegisterWithNode(context, nodeAt(scratchPath()), {}));
};

}  // namespace quodra::test
