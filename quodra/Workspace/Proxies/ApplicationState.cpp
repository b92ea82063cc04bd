#include <quodra/Database/Restrictions.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Workspace/Proxies/ApplicationState.h>

namespace quodra {

_QDApplicationState::_QDApplicationState(Decoder& decoder)
    : _bundleIdentifier(decoder.require<std::string>("bundleIdentifier")),
      _stateFlags(decoder.decodeOrDefault<ApplicationStateFlags>("_QDAppStateFlags")),
      _ratingRank(decoder.decodeOrDefault<int32_t>("ratingRank")) {}

void _QDApplicationState::encodeWithCoder(Encoder& encoder) const {
  encoder.encode("bundleIdentifier", _bundleIdentifier);
  encoder.encode("_QDAppStateFlags", _stateFlags);
  encoder.encode("ratingRank", _ratingRank);
}

bool _QDApplicationState::isRestricted() const {
  if (isPlaceholder() && _stateFlags.has(ApplicationStateFlag::RestrictedPlaceholder)) return true;
  Restrictions& restrictions = Restrictions::shared();
  if (!restrictions.isRatingAllowed(std::max(_ratingRank, 0))) return true;
  return restrictions.isApplicationRestricted(_bundleIdentifier.value_or(""),
                                              isAlwaysAvailable() ? BundleFlag::AlwaysAvailable : BundleFlags());
}

std::string _QDApplicationState::description() const {
  const auto word = [](bool applies, const char* text) { return applies ? text : ""; };
  return format("%@ <%@%@%@ %@%@%@>", _bundleIdentifier, word(!isValid(), "INVALID"),
                word(isPlaceholder(), "placeholder"), word(isInstalled(), "installed"), word(isBlocked(), "(blocked)"),
                word(isRemovedSystemApp(), "(removedSystemApp)"), word(isRestricted(), "(restricted)"));
}

}  // namespace quodra
