/*
 * Writes a ReleaseDate as text with its year, time, fraction of a second cut of trailing zeros,
 * and signed offset.
 */
#include "services/update/update_date_text.h"

#include <cstdio>
#include <cstdlib>

namespace quillory {

std::string format_update_date(const ReleaseDate& d) {
    // Years 0..9999 have four digits; others are written with their sign and all their digits.
    char year[32];
    if (d.year >= 0 && d.year <= 9999)
        std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(d.year));
    else
        std::snprintf(year, sizeof year, "%+05lld", static_cast<long long>(d.year));

    char fraction[16];
    // For example 250000000 ns gives "250000000", then "25"; zero keeps "0".
    std::snprintf(fraction, sizeof fraction, "%09u", d.nanosecond % 1'000'000'000u);
    std::string digits = fraction;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    const int32_t offset = d.offset_seconds;
    // An offset of -19800 s gives magnitude 19800, written "-05:30:00".
    const long magnitude = std::labs(static_cast<long>(offset));
    char text[128];
    std::snprintf(text, sizeof text, "%s-%02u-%02u %u:%02u:%02u.%s %c%02ld:%02ld:%02ld", year, d.month, d.day, d.hour,
                  d.minute, d.second, digits.c_str(), offset < 0 ? '-' : '+', magnitude / 3600,
                  magnitude / 60 % 60, magnitude % 60);
    return text;
}

}  // namespace quillory
