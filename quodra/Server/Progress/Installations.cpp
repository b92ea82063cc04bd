#include <algorithm>
#include <utility>

#include <quodra/Base/Logs.h>
#include <quodra/Server/Progress/Installations.h>
#include <quodra/Server/Progress/PhaseFolding.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>

namespace quodra {
namespace {

QDInstallType typeOf(const QDApplicationProxy& application) { return QDInstallType{application.installType()}; }

// An installation is controlled through the process that carries it out, not through the daemon.
void refuseControls(Progress& parent) {
  constexpr std::pair<ProgressControl, std::string_view> kHandlers[] = {
      {ProgressControl::Pause, "pauseHandler"},
      {ProgressControl::Resume, "resumeHandler"},
      {ProgressControl::Cancel, "cancellationHandler"},
      {ProgressControl::Prioritize, "prioritizationHandler"},
  };
  for (const auto& handler : kHandlers) {
    parent.setHandler(handler.first, [&parent, name = handler.second] {
      QD_LOG_ERROR(kProgressLog, "ERROR: %@ called for %@", name, _QDDescription(&parent));
    });
  }
}

void enterPhase(ProgressValues& parent, QDInstallPhase phase, std::string_view identifier) {
  // A new placeholder does not set back an installation that is under way.
  const bool isUnderWay =
      installPhase(parent) == QDInstallPhase::Loading || installPhase(parent) == QDInstallPhase::Installing;
  if (phase != QDInstallPhase::InstallingPlaceholder || !isUnderWay) {
    QD_LOG_NOTICE(kProgressLog, "Updating installPhase for %@ to %@", identifier, HYStringFromQDInstallPhase(phase));
    setInstallPhase(parent, phase);
  }
  setControllable(parent, isControllable(phase));
}

void logMissingParent(std::string_view identifier) {
  QD_LOG_DEBUG(kProgressLog, "Could not find parent progress for %@, it may have been removed", identifier);
}

}  // namespace

ApplicationProxies Installations::installs(bool active) const {
  const std::lock_guard lock(_mutex);
  ApplicationProxies applications;
  for (const Install& install : _installs) {
    if (install.isActive == active) applications.push_back(install.application);
  }
  return applications;
}

std::vector<Installations::Install>::iterator Installations::entryFor(std::string_view identifier) {
  return std::find_if(_installs.begin(), _installs.end(), [&](const Install& install) {
    return install.application->applicationIdentifier() == identifier;
  });
}

void Installations::setUsingNetwork(bool usingNetwork) {
  if (std::exchange(_usingNetwork, usingNetwork) != usingNetwork) _delegate.networkUsageDidChange(usingNetwork);
}

void Installations::noteThatOneStopped() {
  if (std::none_of(_installs.begin(), _installs.end(), std::mem_fn(&Install::isActive))) setUsingNetwork(false);
}

// ---- Beginning

std::shared_ptr<Progress> Installations::parentProgressForApplication(const Application& application,
                                                                      QDInstallPhase phase) {
  const std::string& identifier = *application->applicationIdentifier();
  const std::shared_ptr<Progress> parent = _progresses.progressForBundleID(identifier);
  if (!parent) return publishParent(application, phase);

  Install& install = *entryFor(identifier);
  if (!install.isActive) {
    reactivate(application, *parent);
  } else if (isDowngrade(typeOf(*install.application)) && typeOf(*install.application) != typeOf(*application)) {
    QD_LOG_DEBUG(kProgressLog, "Updating appProxy %@ to %@", install.application, application);
    const Application replaced = std::exchange(install.application, application);
    QD_LOG_DEBUG(kProgressLog, "Updated appProxy %@ to %@", replaced, application);
  }
  parent->update([&](ProgressValues& values) { enterPhase(values, phase, identifier); });
  QD_LOG_DEBUG(kProgressLog, "Got parent progress %@ for app %@, ", _QDDescription(parent.get()), identifier);
  return parent;
}

std::shared_ptr<Progress> Installations::publishParent(const Application& application, QDInstallPhase phase) {
  const std::string& identifier = *application->applicationIdentifier();
  if (entryFor(identifier) == _installs.end()) _installs.push_back({application, /*isActive=*/true});
  setUsingNetwork(true);

  const std::shared_ptr<Progress> parent = makeInstallProgress(identifier, phase);
  _progresses.setProgress(parent, identifier);
  refuseControls(*parent);
  parent->publish();
  QD_LOG_NOTICE(kProgressLog, "Created parent progress %@", _QDDescription(parent.get()));
  return parent;
}

void Installations::reactivate(const Application& application, Progress& parent) {
  QD_LOG_NOTICE(kProgressLog, "Updating installState for %@ to QDInstallStateWaiting", application);
  _installs.erase(entryFor(*application->applicationIdentifier()));
  _installs.push_back({application, /*isActive=*/true});
  setUsingNetwork(true);
  setInstallState(parent, QDInstallState::Waiting);
}

void Installations::placeholderDidInstall(const Application& placeholder) {
  if (isDowngrade(typeOf(*placeholder))) return;
  const std::lock_guard lock(_mutex);
  setInstallState(*parentProgressForApplication(placeholder, QDInstallPhase::InstallingPlaceholder),
                  QDInstallState::Finished);
}

void Installations::_placeholderIconUpdatedForApp(const Application& placeholder) {
  const std::lock_guard lock(_mutex);
  if (const auto entry = entryFor(*placeholder->applicationIdentifier()); entry != _installs.end()) {
    entry->application = placeholder;
  } else {
    _installs.push_back({placeholder, /*isActive=*/true});
  }
}

// ---- Phases

void Installations::beginPhase(const Application& placeholder, QDInstallPhase phase, const std::string& key) {
  const std::lock_guard lock(_mutex);
  const std::shared_ptr<Progress> parent = parentProgressForApplication(placeholder, phase);
  QD_LOG_NOTICE(kProgressLog, "Parent progress for installation %@, adding phase %@", _QDDescription(parent.get()),
                HYStringFromQDInstallPhase(phase));

  // The subscription ends with the phase, unless a later one for the same key has taken its place.
  const auto self = std::make_shared<std::weak_ptr<ProgressSubscription>>();
  const auto onPublish = [=, this, identifier = *placeholder->applicationIdentifier()](const auto& child) {
    return [=, this, observation = followPhase(identifier, key, *child)] {
      const std::lock_guard lock(_mutex);
      if (!self->expired()) _progresses.removeSubscriberForPublishingKey(key);
    };
  };
  _progresses.removeSubscriberForPublishingKey(key);
  auto subscription = std::make_shared<ProgressSubscription>(key, onPublish);
  *self = subscription;
  _progresses.addSubscriber(std::move(subscription), key);
  QD_LOG_NOTICE(kProgressLog, "Subscribing to %@", key);
}

Progress::Observation Installations::followPhase(const std::string& identifier, const std::string& key,
                                                 Progress& child) {
  const ProgressValues values = child.values();
  const std::lock_guard lock(_mutex);
  if (const std::shared_ptr<Progress> parent = _progresses.progressForBundleID(identifier)) {
    parent->update([&](ProgressValues& shown) { adoptPhase(shown, values); });
  } else {
    QD_LOG_ERROR(kProgressLog, "Parent progress for %@ is invalid, cannot add children to it", key);
  }
  return child.observe(std::bind_front(&Installations::phaseDidChange, this, key));
}

void Installations::phaseDidChange(std::string_view key, const ProgressValues& before, const ProgressValues& after) {
  const PublishingKeyParts parts = splitPublishingKey(key);
  const std::lock_guard lock(_mutex);
  const std::shared_ptr<Progress> parent = _progresses.progressForBundleID(parts.identifier);
  if (!parent) return logMissingParent(parts.identifier);
  if (installPhaseString(*parent) != parts.phaseName) {
    QD_LOG_DEBUG(kProgressLog, "QDInstallProgress: Got update for %@ but parent phase %@ does not match %@",
                 parts.identifier, installPhaseString(*parent), parts.phaseName);
    return;
  }
  const Application& application = entryFor(parts.identifier)->application;
  bool isNews = false;
  parent->update([&](ProgressValues& shown) { isNews = foldPhaseChange(shown, typeOf(*application), before, after); });
  if (isNews) _delegate.progressDidChange(application);
}

// ---- Ending

void Installations::end(std::string_view identifier, QDInstallState state) {
  QD_LOG_NOTICE(kProgressLog, "Installation ended for %@ with state %@", identifier, HYStringFromQDInstallState(state));
  const std::lock_guard lock(_mutex);
  if (const auto entry = entryFor(identifier); entry != _installs.end()) _installs.erase(entry);
  noteThatOneStopped();

  const std::shared_ptr<Progress> parent = _progresses.progressForBundleID(identifier);
  if (!parent) return logMissingParent(identifier);
  parent->update([&](ProgressValues& values) {
    if (state == QDInstallState::Finished) values.completedUnitCount = kInstallUnitCount;
    setInstallState(values, state);
  });
  _progresses.removeProgressForBundleID(identifier);
  parent->unpublish();
}

void Installations::fail(std::string_view identifier) {
  QD_LOG_ERROR(kProgressLog, "Installation failed for %@", identifier);
  const std::lock_guard lock(_mutex);
  const std::shared_ptr<Progress> parent = _progresses.progressForBundleID(identifier);
  if (!parent) return logMissingParent(identifier);
  Install& install = *entryFor(identifier);
  install.isActive = false;
  noteThatOneStopped();
  parent->update([](ProgressValues& values) {
    values.completedUnitCount = 0;
    values.isCancellable = values.isPausable = true;
    setInstallState(values, QDInstallState::Failed);
  });
  _delegate.progressDidChange(install.application);
}

}  // namespace quodra
