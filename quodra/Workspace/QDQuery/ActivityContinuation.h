// Which applications may continue a user activity. Readers as in QDDatabase.h.
#pragma once

#include <quodra/Database/QDDatabase.h>

namespace quodra {

// Those that declare the type and are neither restricted nor disabled, best first.
std::vector<BundleUnit> applicationsContinuingActivity(const QDDatabase& db, std::string_view activityType);

}  // namespace quodra
