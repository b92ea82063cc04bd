/*
 * Gives queries an identity by value, so that separate objects asking the same thing can share a
 * cache entry, and makes a client process complain when it marks a query as legacy.
 */
#include <quodra/Base/Defaults.h>
#include <quodra/Base/Status.h>
#include <quodra/Database/Session/MappingRules.h>
#include <quodra/Platform/Core/Hash.h>
#include <quodra/Platform/Log/Format.h>
#include <quodra/Query/Query.h>

namespace quodra {

QD_DEFINE_CODABLE(_QDQuery, Codable);

void _QDQuery::setLegacy(bool legacy) {
  _legacy = legacy;
  if (!legacy || _QDDefaults::sharedInstance().isServer()) return;
  complainIfMayNotMapDatabase();
  __QUODRA_IS_GENERATING_A_SANDBOX_EXCEPTION_BECAUSE_THIS_PROCESS_IS_USING_INSECURE_SPI__();
}

bool _QDQuery::isEqual(const _QDQuery& other) const {
  // The classes are compared first because hasSameParameters() may rely on `other` being of its
  // own class.
  return this == &other ||
         (&codableClass() == &other.codableClass() && _legacy == other._legacy && hasSameParameters(other));
}

size_t _QDQuery::hash() const {
  // Covers just what isEqual() compares. A subclass that overrides hasSameParameters() must keep
  // hashOfParameters() in step, or equal queries miss each other.
  return combineHashes(reinterpret_cast<uintptr_t>(&codableClass()) ^ _legacy, hashOfParameters());
}

std::string _QDQuery::description() const { return format("<%@ %p>", codableClass().name, this); }

Result<> _QDQuery::_enumerateWithParlonConnection(const Connection*, QueryYield) const {
  return fail(Status::Unimplemented);
}

}  // namespace quodra
