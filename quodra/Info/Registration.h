// From a bundle on the disk to its record. A client has the daemon do the writing. In the daemon, a call that may
// register is a writer (Database/Session/AccessQueue.h); one that only looks up is a reader.
//
// `installation` is the installer's dictionary for the bundle (Platform/Installer/ItemKeys.h), or null.
#pragma once

#include <quodra/Info/RegistrationInfo.h>

namespace quodra {

struct FoundBundle {
  BundleUnit unit{};
  // With RegistrationOption::EnclosingBundle: the node is an executable, and the unit that of its bundle.
  bool isEnclosingBundle = false;

  Status status() const { return isEnclosingBundle ? Status::ExecutableOfBundle : Status::Success; }
};

// Looks the bundle up and, given an installation dictionary, registers it if its record is missing or will not do.
// Fails with NotRegistrable for the wrong class of bundle and with NotFound for one that stays without a record.
// A caller that knows the node's class saves finding it out.
Result<FoundBundle> _QDFindOrRegisterBundleNode(QDContext& context, const FSNode& node,
                                                std::optional<QDBundleClass> bundleClass, RegistrationOptions options,
                                                const Dictionary* installation);

// What a caller without the installer's word can have: a bundle is only looked up, and for anything else in a library
// folder that library is registered again.
Result<> _QDRegisterNode(const FSNode& node, RegistrationOptions options);

bool _QDBundleNeedsRegistration(const QDContext& context, const FSNode& node, RegistrationOptions options,
                                const QDBundleData& record);

// Registers the bundle, whatever its record says, in place of `replaced` if that is known. `nodeClass` is what
// _QDGetBundleClassForNode() has said of the node already, if anything.
Result<RegistrationOutcome> _QDRegisterBundleNode(QDContext& context, ContainerUnit container, const FSNode& node,
                                                  RegistrationOptions options, const Dictionary* installation,
                                                  BundleUnit replaced = {},
                                                  std::optional<QDBundleClass> nodeClass = std::nullopt);

// ---- The steps of a registration, which libraries and plug-ins share

struct RegistrationPlan {
  bool isNeeded() const { return static_cast<bool>(container); }

  BundleUnit existing{};      // The node's record, if it has one.
  ContainerUnit container{};  // Where the new record belongs; none when the existing one will do.
};

// Registers the node's volume if that is needed and new.
Result<RegistrationPlan> planRegistration(QDContext& context, const FSNode& node, RegistrationOptions options);

// Fills in what a request says about a bundle's directory.
Result<> describeBundleNode(QDContext& context, const FSNode& node, QDRegistrationInfo& info);

// Sends the request to the daemon or, where there is none to send it to, carries it out and commits.
Result<RegistrationOutcome> _QDDispatchRegistration(QDContext& context, QDRegistrationInfo info, ByteView bookmark,
                                                    const URL& bundleURL, const Dictionary* installation);

// For Library.cpp.
Registrar& bundleRegistrar();

}  // namespace quodra
