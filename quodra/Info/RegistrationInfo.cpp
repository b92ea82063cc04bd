#include <quodra/Base/FSNode/FSNodeFunctions.h>
#include <quodra/Info/RegistrationInfo.h>
#include <quodra/Platform/Coding/Coder.h>

namespace quodra {

QDRegistrationInfo::QDRegistrationInfo(RegistrationAction action, QDBundleClass bundleClass,
                                       RegistrationOptions options, ContainerUnit container, UnitID replaced)
    : version(kRegistrationInfoVersion),
      action(action),
      options(options),
      containerUnit(container),
      bundleUnit(replaced),
      bundleClass(bundleClass) {}

// Every integer crosses in 64 bits, whatever its width here.
QDRegistrationInfo::QDRegistrationInfo(Decoder& decoder) {
  const auto word = [&](std::string_view key) { return static_cast<uint32_t>(decoder.decodeOrDefault<uint64_t>(key)); };
  version = word("version");
  action = RegistrationAction{word("action")};
  options = RegistrationOptions::fromBits(word("options"));
  itemFlags = ItemFlags::fromBits(word("itemFlags"));
  containerUnit = ContainerUnit(word("containerUnit"));
  bundleUnit = UnitID(word("bundleUnit"));
  bundleClass = QDBundleClass{word("bundleClass")};
  decoder.decodeInto("inoBundle", inoBundle);
  decoder.decodeInto("inoExec", inoExec);
  userID = word("userID");
  contentModDate = Date{decoder.decodeOrDefault<double>("contentModDate")};
  decoder.decodeInto("volumeIdentifier", volumeIdentifier);
}

void QDRegistrationInfo::encodeWithCoder(Encoder& encoder) const {
  const auto integer = [&](std::string_view key, auto number) { encoder.encode(key, static_cast<uint64_t>(number)); };
  integer("version", version);
  integer("action", action);
  integer("options", options.bits());
  integer("itemFlags", itemFlags.bits());
  integer("containerUnit", containerUnit.value);
  integer("bundleUnit", bundleUnit.value);
  integer("bundleClass", bundleClass);
  integer("inoBundle", inoBundle);
  integer("inoExec", inoExec);
  integer("userID", userID);
  encoder.encode("contentModDate", contentModDate.seconds);
  integer("volumeIdentifier", volumeIdentifier);
}

Result<> Copy_FSNode_Into_QDRegistrationInfo(const FSNode& node, QDRegistrationInfo& info) {
  info.contentModDate = {};
  info.contentModDate = QD_TRY(FSNodeGetContentModificationDate(node));
  info.userID = QD_TRY(FSNodeGetOwner(node)).user;
  info.volumeIdentifier = QD_TRY(FSNodeGetVolumeIdentifier(node));
  return {};
}

}  // namespace quodra
