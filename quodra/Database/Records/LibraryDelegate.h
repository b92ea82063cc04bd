// A bundle may declare types and claims on behalf of an item in its library, the delegate. Any thread.
#pragma once

#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Text/ASCII.h>

namespace quodra {

// In such a declaration, the name of the item.
inline constexpr std::string_view kQDBundleLibraryDelegateKey = "_QDBundleLibraryDelegate";

// Such a declaration is maker-internal by the identifier of its delegate, whatever the enclosing bundle is.
inline bool isDeclaredByMakersDelegate(const Dictionary& declaration) {
  constexpr std::string_view kMakerPrefix = "com.zorvel.";
  const std::string* identifier = declaration[kRBBundleIdentifierKey].string();
  return identifier && identifier->size() > kMakerPrefix.size() &&
         startsWithIgnoringASCIICase(*identifier, kMakerPrefix);
}

}  // namespace quodra
