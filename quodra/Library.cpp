// The library's one load-time initialiser. It lists the classes that may be decoded, which the coder registers when it
// first decodes an object, hands each lower layer what it needs from a higher one, and answers the resource values of
// file URLs that need the registry.

#include <quodra/Database/IconInvalidator.h>
#include <quodra/Database/Restrictions.h>
#include <quodra/Info/Registration.h>
#include <quodra/Platform/Coding/DeferredClasses.h>
#include <quodra/Query/QueryResult.h>
#include <quodra/Type/TypeQuery.h>
#include <quodra/Workspace/Documents/DocumentBindingQuery.h>
#include <quodra/Workspace/Documents/QDAppLink.h>
#include <quodra/Workspace/FileProperties/FilePropertyProvider.h>
#include <quodra/Workspace/Icons/QDIconCacheClient.h>
#include <quodra/Workspace/PlugIns/QDPlugInQuery.h>
#include <quodra/Workspace/PropertyLists/LazyPropertyList.h>
#include <quodra/Workspace/Proxies/QDApplicationProxy.h>
#include <quodra/Workspace/Proxies/QDVPNPluginProxy.h>
#include <quodra/Workspace/QDQuery/BundleQueries.h>
#include <quodra/Workspace/RegistryErrorMeanings.h>
#include <quodra/Workspace/Restrictions/QDApplicationRestrictionsManager.h>
#include <quodra/Workspace/URLs/AvailableApplicationsQuery.h>

namespace quodra {
namespace {

void registerQueryResults() {
  registerCodableClasses({
      &_QDQueryResultWithPropertyList::kClass,
  });
}

void registerDocumentClasses() {
  registerCodableClasses({&QDDocumentProxy::kClass, &_QDDocumentProxyBindingQuery::kClass, &QDAppLink::kClass});
}

void registerBundleClasses() {
  registerCodableClasses({
      &_QDFullLazyPropertyList::kClass,
      &_QDConcreteLazyPropertyList::kClass,
      &_QDCompoundLazyPropertyList::kClass,
      &QDBundleProxy::kClass,
      &QDApplicationProxy::kClass,
      &QDVPNPluginProxy::kClass,
      &_QDCurrentBundleProxyQuery::kClass,
      &_QDBundleProxiesOfTypeQuery::kClass,
      &_QDApplicationProxiesOfTypeQuery::kClass,
      &_QDApplicationProxiesWithFlagsQuery::kClass,
      &_QDApplicationProxyForUserActivityQuery::kClass,
      &_QDApplicationProxyForIdentifierQuery::kClass,
      &_QDApplicationIsInstalledQuery::kClass,
      &_QDApplicationsForVocaliQuery::kClass,
      &_QDAvailableApplicationsForURLQuery::kClass,
  });
}

void registerLibraryClasses() {
  registerQueryResults();
  registerTypeClasses();
  registerPlugInClasses();
  registerDocumentClasses();
  registerBundleClasses();
}

[[gnu::constructor]] void initializeLibrary() {
  // Not now: a process that decodes no object has no use for the table of names.
  registerCodableClassesOnFirstUse(registerLibraryClasses);
  Registrar::setShared(bundleRegistrar());
  IconInvalidator::setShared(_QDIconCacheClient::invalidator());
  Restrictions::setShared(QDApplicationRestrictionsManager::restrictions());
  _QDRegisterFilePropertyProvider();
  addErrorMeanings(registryErrorMeanings());
}

}  // namespace
}  // namespace quodra
