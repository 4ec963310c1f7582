#pragma once
// The text form of a release's publication date as UpdateInfo carries it:
// "2025-03-04 9:05:07.25 +02:00:00" (date, hour without a leading zero, nanoseconds with trailing
// zeros dropped but at least one digit, offset as ±hh:mm:ss). Stateless; any thread.

#include "services/update/updater.h"

#include <string>

namespace quillory {

std::string format_update_date(const ReleaseDate& date);

}  // namespace quillory
