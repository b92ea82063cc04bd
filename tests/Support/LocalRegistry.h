// The fixture of a test that runs without a daemon and has the registry in its own process:
//
//   using Handlers = LocalRegistry;
//   TEST_F(Handlers, ...) {
//     const InstalledBundle mail = install(BundleBuilder::application("Mail").urlScheme("mailto"), itemTypes::kSystem);
//     EXPECT_EQ(text(record(mail.unit).name), "Mail");
//
// Only a system application registers URL schemes and type declarations, and only a user's registers document types.
#pragma once

#include <quodra/Database/Bundles/QDBundle.h>
#include <tests/Support/BundleBuilder.h>
#include <tests/Support/Testing.h>

namespace quodra::test {

struct InstalledBundle : BuiltBundle {
  BundleUnit unit;
};

// A node that has nothing cached.
FSNode nodeAt(std::string_view path);

class LocalRegistry : public testing::Test {
 public:
  // The registry starts with the core types alone.
  LocalRegistry();

  // Puts the bundle where the installer would, and registers it with its plug-ins.
  static InstalledBundle install(const BundleBuilder& bundle, std::string_view type = itemTypes::kUser);
  // Registers a bundle that is on the disk, with its item as the installation dictionary.
  static Result<BundleUnit> registerBundle(const BuiltBundle& bundle,
                                           RegistrationOptions options = RegistrationOption::Force);

  // While a context is open no other thread can use the registry, so the fixture keeps none.
  static QDContext openContext() { return must(_QDContextInit()); }
  static QDDatabase& db() { return openContext().db(); }

  // A copy of the record, which has to exist.
  static QDBundleData record(BundleUnit unit);
  // Empty for none.
  static std::string text(StringRef string);
};

}  // namespace quodra::test
