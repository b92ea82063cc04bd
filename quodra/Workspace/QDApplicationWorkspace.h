// The way into the registry: what is installed, what opens what, installing, and being told when any of it changes.
// There is one workspace in a process, and any thread may use it.
//
//   class Shelf : public QDApplicationWorkspaceObserver {
//     void applicationsDidInstall(const ApplicationProxies& applications) override { show(applications); }
//   };
//
//   const auto shelf = std::make_shared<Shelf>();
//   QDApplicationWorkspace::defaultWorkspace().addObserver(shelf);
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <quodra/Platform/Device/DeviceManagement.h>
#include <quodra/Workspace/DatabaseKnowledge.h>
#include <quodra/Workspace/Observers/QDApplicationWorkspaceObserver.h>
#include <quodra/Workspace/Progress/InstallProgress.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>

namespace quodra {

class QD_EXPORT QDApplicationWorkspace {
 public:
  static QDApplicationWorkspace& defaultWorkspace();

  QDApplicationWorkspace(const QDApplicationWorkspace&) = delete;
  QDApplicationWorkspace& operator=(const QDApplicationWorkspace&) = delete;

  // ---- Asking what is installed

  // Names the present state of the registry: while it stays the same, so do the answers below.
  DatabaseKnowledge getKnowledgeUUID() const;
  // The identifiers of the device-management restrictions that are in force, which also decide what is listed.
  static IdentifierSet activeRuskelRestrictionUUIDs();

  // ---- Opening

  // ---- Installing and uninstalling

  // ---- Following an installation

  // The progress of an application's whole installation, kept up to date. The first call subscribes and usually answers
  // null; observers hear applicationInstallsDidChange() when there is a progress to be had.
  std::shared_ptr<Progress> installProgressForBundleID(std::string_view identifier);

  // ---- Reporting on an installation, for the process that carries it out

  // The progress through which to report one phase; the same one until it is finished. Null but for a placeholder.
  std::shared_ptr<Progress> installProgressForApplication(const std::shared_ptr<QDApplicationProxy>& placeholder,
                                                          QDInstallPhase phase);
  // Withdraws a phase's progress. If its state is Failed, so is the installation, and the answer is false.
  bool installPhaseFinishedForProgress(Progress& progress);
  // Forgets the application's phases without finishing them.
  void clearCreatedProgressForBundleID(std::string_view identifier);
  // The unfinished phases, by publishing key.
  std::map<std::string, std::shared_ptr<Progress>> createdInstallProgresses() const;

  // ---- Registering bundles that are already in place

  // ---- Identifiers, icons and maintenance

  // ---- Observing

  // The workspace does not keep an observer alive: one that is destroyed drops out. An observer goes on hearing after
  // the daemon has restarted.
  void addObserver(const std::shared_ptr<QDApplicationWorkspaceObserverProtocol>& observer);
  // A callback that is under way may still reach the observer.
  void removeObserver(const std::shared_ptr<QDApplicationWorkspaceObserverProtocol>& observer);

  // The serial queue on which observers are called.
  static const Queue& callbackQueue();

 private:
  QDApplicationWorkspace() = default;
};

}  // namespace quodra
