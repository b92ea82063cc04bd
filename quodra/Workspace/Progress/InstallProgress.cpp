/*
 * Keeps an installation's phase and state as unsigned integers in the user information of a
 * Progress, and turns them into names and keys. The overloads on ProgressValues hold the logic;
 * those on Progress reach it through values() or update(). makeInstallProgress fills in a whole
 * ProgressValues before the Progress exists, and childProgressForBundleID calls it with a key
 * joined from identifier and phase name. splitPublishingKey takes such a key apart again, so the
 * phase names are part of the keys as well as log text.
 */
#include <quodra/Platform/Log/Format.h>
#include <quodra/Workspace/Progress/InstallProgress.h>

namespace quodra {
namespace {

constexpr std::string_view kBundleIDKey = "bundleID";
constexpr std::string_view kPhaseKey = "installPhase";
constexpr std::string_view kStateKey = "installState";

// The index is checked against Count, so a number beyond the table, such as 9 with four names,
// gives the name of `otherwise` instead of reading past the end. `otherwise` itself is not checked
// and must lie within the table.
template <class Enum, size_t Count>
std::string_view nameOf(Enum value, const std::string_view (&names)[Count], Enum otherwise) {
  const auto index = static_cast<size_t>(value);
  return names[index < Count ? index : static_cast<size_t>(otherwise)];
}

}  // namespace

// An entry that yields no unsigned integer reads as 0, which is Loading. A number beyond the
// enumerators is passed on as it is, so callers that switch on the phase can meet one.
QDInstallPhase installPhase(const ProgressValues& values) {
  return QDInstallPhase{values.userInfo[kPhaseKey].unsignedInteger().value_or(0)};
}

// The fallback 0 is Waiting, so a progress without this entry looks the same as one that waits.
QDInstallState installState(const ProgressValues& values) {
  return QDInstallState{values.userInfo[kStateKey].unsignedInteger().value_or(0)};
}

void setInstallPhase(ProgressValues& values, QDInstallPhase phase) {
  values.userInfo.set(kPhaseKey, static_cast<uint64_t>(phase));
}

void setInstallState(ProgressValues& values, QDInstallState state) {
  values.userInfo.set(kStateKey, static_cast<uint64_t>(state));
}

QDInstallPhase installPhase(const Progress& progress) { return installPhase(progress.values()); }
QDInstallState installState(const Progress& progress) { return installState(progress.values()); }

void setInstallState(Progress& progress, QDInstallState state) {
  progress.update([&](ProgressValues& values) { setInstallState(values, state); });
}

std::string_view HYStringFromQDInstallPhase(QDInstallPhase phase) {
  // The position is the enumerator's number, so 2 gives "RestoringData"; the table must keep the
  // order of the enum. A name must not contain a dot, because splitPublishingKey cuts at the last
  // one.
  static constexpr std::string_view kNames[] = {"Loading", "Installing", "RestoringData", "InstallingPlaceholder"};
  // An unknown number is named InstallingPlaceholder, while a missing entry has already become 0
  // and is named Loading.
  return nameOf(phase, kNames, QDInstallPhase::InstallingPlaceholder);
}

std::string_view HYStringFromQDInstallState(QDInstallState state) {
  static constexpr std::string_view kNames[] = {"Waiting", "Active", "Paused", "Cancelled", "Failed", "Finished"};
  return nameOf(state, kNames, QDInstallState::Waiting);
}

std::string_view HYStringFromQDInstallType(QDInstallType type) {
  static constexpr std::string_view kNames[] = {"None",
                                                "StoreDownload",
                                                "Restore",
                                                "AutomaticDownload",
                                                "Sync",
                                                "AutomaticUpdate",
                                                "Migration",
                                                "AutomaticDowngrade",
                                                "IntentionalDowngrade",
                                                "PurchaseableDowngrade",
                                                "Upgrade"};
  return nameOf(type, kNames, QDInstallType::None);
}

std::shared_ptr<Progress> makeInstallProgress(std::string_view category, QDInstallPhase phase) {
  ProgressValues values;
  values.totalUnitCount = kInstallUnitCount;
  // Both entries hold the category; the second is the one that installCategory reads back.
  values.userInfo = {{kProgressCategoryKey, category}, {kBundleIDKey, category}};
  setInstallPhase(values, phase);
  setInstallState(values, QDInstallState::Waiting);
  // Follows from the phase: Loading and InstallingPlaceholder set all three flags, Installing and
  // RestoringData clear them.
  setControllable(values, isControllable(phase));
  return std::make_shared<Progress>(std::move(values));
}

std::shared_ptr<Progress> childProgressForBundleID(std::string_view identifier, QDInstallPhase phase) {
  return makeInstallProgress(publishingKeyForApp(identifier, phase), phase);
}

std::string installCategory(const Progress& progress) {
  return progress.values().userInfo[kBundleIDKey].copyString().value_or("");
}

std::string publishingKeyForApp(std::string_view identifier, QDInstallPhase phase) {
  return format("%@.%@", identifier, HYStringFromQDInstallPhase(phase));
}

PublishingKeyParts splitPublishingKey(std::string_view key) {
  // Searched from the end, because the identifier has dots of its own: "com.example.notes.Loading"
  // gives "com.example.notes" and "Loading". A bare identifier would be cut too, into
  // "com.example" and "notes", so pass publishing keys here. Both parts are views into `key` and
  // must not outlive its characters.
  const size_t dot = key.rfind('.');
  if (dot == key.npos) return {};
  return {key.substr(0, dot), key.substr(dot + 1)};
}

void setControllable(ProgressValues& values, bool controllable) {
  values.isPausable = values.isCancellable = values.isPrioritizable = controllable;
}

std::string_view installPhaseString(const Progress& progress) {
  return HYStringFromQDInstallPhase(installPhase(progress));
}

std::string _QDDescription(const Progress* progress) {
  if (!progress) return std::string(kNullText);
  // Read once, so that the phase, state and fraction in the text come from the same set of values.
  const ProgressValues values = progress->values();
  return format("<HYProgress: %@ phase=%@; state=%@; fractionCompleted=%f>", values.userInfo[kBundleIDKey],
                HYStringFromQDInstallPhase(installPhase(values)), HYStringFromQDInstallState(installState(values)),
                values.fractionCompleted());
}

}  // namespace quodra
