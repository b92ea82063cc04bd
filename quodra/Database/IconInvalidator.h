// The icon cache as the layers below the workspace see it. Library.cpp plugs its client in here. Any thread.
#pragma once

#include <string>

#include <quodra/Platform/Values/Value.h>

namespace quodra {

class IconInvalidator {
 public:
  // Until one is set, there is no cache to tell.
  static IconInvalidator& shared();
  static void setShared(IconInvalidator& invalidator);

  // Writers call this, so it must not wait for the access queue. `icons` is the bundle's new icons dictionary, or null.
  virtual void invalidateCacheEntriesForBundleIdentifier(const std::string& identifier, bool clearAlternateName,
                                                         const Dictionary* icons) = 0;

 protected:
  ~IconInvalidator() = default;
};

// Drops the bundle's cached icons from a background queue.
void invalidateIconsLater(std::string identifier);

}  // namespace quodra
