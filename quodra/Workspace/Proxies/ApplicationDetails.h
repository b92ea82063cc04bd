// What an application proxy knows beyond what every bundle proxy does. For QDApplicationProxy, which explains the
// fields.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <quodra/Platform/Values/Date.h>
#include <quodra/Platform/Values/UUID.h>

namespace quodra {

// Plain storage without checks of its own. A new field that has to reach another process needs a
// line in visitCodedApplicationDetails too; without one it compiles, but arrives with its default
// value.
struct ApplicationDetails {
  using String = std::optional<std::string>;
  using Strings = std::vector<std::string>;

  // The numbers here and below start at 0 explicitly, because a default-initialized struct would
  // otherwise hold indeterminate values until something is written to them.
  uint64_t itemID = 0;
  String teamID;
  std::vector<UUID> pluginUUIDs;
  // A plain integer as wide as QDInstallType, so this header does not depend on the one for
  // install progress.
  uint32_t installType = 0;
  uint32_t originalInstallType = 0;
  Strings activityTypes;
  int32_t bundleModTime = 0;
  Date registeredDate;
  String vendorName;
  String deviceIdentifierVendorName;
  String shortVersionString;
  uint64_t storeFront = 0;
  uint64_t versionID = 0;
  String preferredArchitecture;
  String itemName;
  std::vector<int32_t> deviceFamily;
  uint64_t purchaserYRID = 0;
  uint64_t downloaderYRID = 0;
  uint64_t familyID = 0;
  String minimumSystemVersion;
  String maximumSystemVersion;
  String sourceAppIdentifier;
  String companionApplicationIdentifier;
  Strings counterpartIdentifiers;
  String applicationVariant;
  String ratingLabel;
  uint64_t ratingRank = 0;
  String genre;
  uint64_t genreID = 0;
  String signerOrganization;
  uint64_t installFailureReason = 0;

  // Not coded. The first travels in the proxy's disk usage.
  std::optional<uint64_t> staticDiskUsage;
  // A decoded copy has this and the two fields below empty, whatever the sender had in them.
  String briselVersion;
  String complicationPrincipalClass;
  Strings supportedComplicationFamilies;
};

// Calls `visit(key, field)` for each field that is coded, so that encoding and decoding cannot disagree.
template <class Details, class Visit>
void visitCodedApplicationDetails(Details& details, Visit visit) {
  // Details is deduced, so a const object gives the visitor const references to read from, and a
  // mutable one gives references that it can assign to. The visitor must accept every field type
  // used here, from integers and optional strings to vectors and a Date, which a generic lambda
  // does.
  visit("itemID", details.itemID);
  visit("teamID", details.teamID);
  visit("pluginUUIDs", details.pluginUUIDs);
  visit("installType", details.installType);
  visit("originalInstallType", details.originalInstallType);
  visit("activityTypes", details.activityTypes);
  // The key differs from the field's name, as it does for "regTime" and "companionAppIdentifier"
  // below. Encoder and decoder find a field by its key, so a field can be renamed freely, but a
  // changed key is not found in data that was encoded with the old one.
  visit("modTime", details.bundleModTime);
  visit("regTime", details.registeredDate);
  visit("vendorName", details.vendorName);
  visit("deviceIdentifierVendorName", details.deviceIdentifierVendorName);
  visit("shortVersionString", details.shortVersionString);
  visit("storeFront", details.storeFront);
  visit("versionID", details.versionID);
  visit("preferredArchitecture", details.preferredArchitecture);
  visit("itemName", details.itemName);
  visit("deviceFamily", details.deviceFamily);
  visit("purchaserYRID", details.purchaserYRID);
  visit("downloaderYRID", details.downloaderYRID);
  visit("familyID", details.familyID);
  visit("minimumSystemVersion", details.minimumSystemVersion);
  visit("maximumSystemVersion", details.maximumSystemVersion);
  visit("sourceAppIdentifier", details.sourceAppIdentifier);
  visit("companionAppIdentifier", details.companionApplicationIdentifier);
  visit("counterpartIdentifiers", details.counterpartIdentifiers);
  visit("applicationVariant", details.applicationVariant);
  visit("ratingLabel", details.ratingLabel);
  visit("ratingRank", details.ratingRank);
  visit("genre", details.genre);
  visit("genreID", details.genreID);
  visit("signerOrganization", details.signerOrganization);
  visit("installFailureReason", details.installFailureReason);
}

}  // namespace quodra
