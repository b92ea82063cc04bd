// Registration as the database sees it. The database has to register a few bundles itself, but reading bundles is the
// business of the layer above, which Library.cpp plugs in here.
#pragma once

#include <quodra/Database/Session/Context.h>
#include <quodra/Platform/Core/Flags.h>
#include <quodra/Platform/Values/Value.h>

namespace quodra {

enum class RegistrationOption : uint32_t {
  Force = 0x1,                  // even when the record is current
  Trusted = 0x2,                // found under a trusted path
  NestedItem = 0x4,             // listed by the bundle that encloses it
  InProcess = 0x1000000,        // here, even when there is a daemon
  UpdateContext = 0x2000000,    // fetch the daemon's database again once it has made the change
  EnclosingBundle = 0x4000000,  // for a bundle's executable, take the bundle
  PlainURL = 0x8000000,
  SystemLibrary = 0x10000000,  // a bundle of any class, with its library items; its types are core types
  PluginUnit = 0x20000000,     // unregistering: the unit is a plug-in's
  IfModified = 0x40000000,     // again, when the bundle's date differs from the record's
};
QD_FLAGS(RegistrationOption);
using RegistrationOptions = Flags<RegistrationOption>;

// Whether a change made by the daemon is to be followed by a fresh snapshot.
constexpr bool wantsContextUpdate(RegistrationOptions options) {
  return options.has(RegistrationOption::UpdateContext) && !options.has(RegistrationOption::InProcess);
}

class Registrar {
 public:
  static Registrar* shared();
  static void setShared(Registrar& registrar);

  // Without an installation dictionary this only looks the bundle up.
  virtual Result<BundleUnit> findOrRegisterBundleNode(QDContext& context, const FSNode& node,
                                                      RegistrationOptions options, const Dictionary* installation) = 0;

 protected:
  ~Registrar() = default;
};

}  // namespace quodra
