#include <cmath>

#include <quodra/Base/IdentityError.h>
#include <quodra/Hollin/ZorvelIDAuthentication/ErrorFlattening.h>
#include <quodra/Platform/Bundles/Bundle.h>
#include <quodra/Platform/Device/DeviceRoot.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Platform/Values/URL.h>

namespace quodra {
namespace {

const std::optional<Bundle>& getHollinBundle() {
  static const std::optional<Bundle> bundle = Bundle::open(URL::file(devicePath(kHollinBundlePath), true));
  return bundle;
}

// Fills or replaces one text of the user information with the table's.
void copyLocalizedStringForError(Dictionary& userInfo, std::string_view domain, int64_t code, std::string_view key) {
  std::optional<std::string> text;
  if (userInfo.contains(key)) {
    const std::string* present = userInfo[key].string();
    text = copyLocalizedStringForKey(key, present ? std::optional<std::string_view>(*present) : std::nullopt);
  } else {
    text = copyLocalizedStringForKey(format("%@.%@.%ld", domain, key, code), std::nullopt);
  }
  if (text) userInfo.set(key, *text);
}

}  // namespace

std::optional<std::string> copyLocalizedStringForKey(std::string_view key, std::optional<std::string_view> fallback) {
  const auto& bundle = getHollinBundle();
  if (!bundle) return std::nullopt;
  auto text = bundle->localizedString(key, kHollinStringsTable);
  if (!text) return fallback ? std::optional<std::string>(*fallback) : std::nullopt;
  if (!fallback && *text == key) return std::nullopt;
  return text;
}

std::optional<Dictionary> RBErrorCopyFlattenedRepresentation(const Error* error) {
  if (!error) return std::nullopt;
  Dictionary flattened{{"Domain", error->domain()}, {"Code", error->code()}};
  Dictionary userInfo = error->userInfo();
  if (const Error* underlying = error->underlying()) {
    userInfo.set(HYUnderlyingErrorKey, *RBErrorCopyFlattenedRepresentation(underlying));
  }
  if (!userInfo.empty()) flattened.set("UserInfo", userInfo);
  return flattened;
}

std::optional<Error> RBErrorCreateByUnflatteningRepresentation(const Value& representation) {
  if (!representation.dictionary()) return std::nullopt;
  const std::optional<std::string> domain = representation["Domain"].copyString();
  const Value& codeValue = representation["Code"];
  Dictionary userInfo = representation["UserInfo"].entries();
  std::optional<Error> underlying;
  if (const Value& cause = userInfo[HYUnderlyingErrorKey]; cause.dictionary()) {
    underlying = RBErrorCreateByUnflatteningRepresentation(cause);
    userInfo.erase(HYUnderlyingErrorKey);
  }
  if (!domain || !codeValue.isNumber() || codeValue.is(Value::Kind::Boolean)) return std::nullopt;
  const double real = *codeValue.real();
  const bool whole = std::floor(real) == real && std::abs(real) <= 2147483647.0;
  if (!whole) return std::nullopt;
  const auto code = static_cast<int>(real);
  if (code != 0) {
    for (std::string_view key :
         {HYLocalizedFailureReasonErrorKey, HYLocalizedDescriptionKey, HYLocalizedRecoverySuggestionErrorKey}) {
      copyLocalizedStringForError(userInfo, *domain, code, key);
    }
  }
  Error error = Error::inDomainNamed(*domain, code).withUserInfo(std::move(userInfo));
  if (underlying) error = error.withUnderlying(std::move(*underlying));
  return error;
}

}  // namespace quodra
