// The questions that the benchmark asks through the public interface. Each tells whether its answer was right.
#pragma once

#include <benchmarks/registry/Workload.h>

#include <quodra/Type/GXType.h>
#include <quodra/Workspace/QDApplicationWorkspace.h>

namespace quodra::bench {

// Comparing the name, and not just looking for a proxy, shows that the application's data was
// read.
inline bool isFoundByIdentifier(const Application& application) {
  return QDApplicationProxy::applicationProxyForIdentifier(application.identifier)->localizedName() == application.name;
}

inline bool handlesItsScheme(const Application& application) {
  const ApplicationProxies handlers =
      QDApplicationWorkspace::defaultWorkspace().applicationsAvailableForHandlingURLScheme(application.scheme);
  // The scheme must lead to this application and no other. The size is tested first, because
  // front() needs a list that is not empty.
  return handlers.size() == 1 && handlers.front()->bundleIdentifier() == application.identifier;
}

inline bool extensionGivesItsType(const Application& application) {
  return GXTypeCreatePreferredIdentifierForTag(kGXTagClassFilenameExtension, application.extension) == application.type;
}

// Holds because the driver's bundles declare their exported types as conforming to plain text.
inline bool typeIsPlainText(const Application& application) {
  return GXTypeConformsTo(application.type, kGXTypePlainText);
}

}  // namespace quodra::bench
