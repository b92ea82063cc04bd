/*
 * Keeps the process-wide restrictions object behind an atomic pointer, so one thread may replace
 * it while others ask.
 */
#include <atomic>

#include <quodra/Database/Restrictions.h>

namespace quodra {
namespace {

class NoRestrictions final : public Restrictions {
  bool isRatingAllowed(uint64_t) override { return true; }
  bool isApplicationRestricted(std::string_view, BundleFlags) override { return false; }
  bool isAppExtensionRestricted(std::string_view) override { return false; }
};

constinit NoRestrictions gNoRestrictions;
// Starts at the permissive object, so shared() has something to dereference before setShared()
// runs.
constinit std::atomic<Restrictions*> gRestrictions = &gNoRestrictions;

}  // namespace

Restrictions& Restrictions::shared() { return *gRestrictions; }
void Restrictions::setShared(Restrictions& restrictions) { gRestrictions = &restrictions; }

}  // namespace quodra
