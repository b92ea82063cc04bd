// Device management as the layers below the workspace see it. Library.cpp plugs the restrictions manager in here. Any
// thread may ask.
#pragma once

#include <string_view>

#include <quodra/Database/Bundles/BundleData.h>

namespace quodra {

class Restrictions {
 public:
  // Until one is set, nothing is restricted.
  static Restrictions& shared();
  static void setShared(Restrictions& restrictions);

  virtual bool isRatingAllowed(uint64_t ratingRank) = 0;
  // An application whose flags say that it is always available never is.
  virtual bool isApplicationRestricted(std::string_view identifier, BundleFlags flags) = 0;
  virtual bool isAppExtensionRestricted(std::string_view identifier) = 0;

 protected:
  ~Restrictions() = default;
};

}  // namespace quodra
