#pragma once
// The machine identifier stored in Config.machine_id: an application-specific id derived from
// the system's machine id, never the raw id itself, so two programs on one machine cannot link
// their ids. Any thread.

#include "config/config.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

// The files that may hold the machine id (systemd's, then D-Bus's), in order.
std::vector<std::filesystem::path> default_machine_id_files();

// HMAC-SHA256 keyed by the first readable, non-empty machine id (trimmed) over `app_id`; its
// first 16 bytes as a UUID with the RFC 9562 version 8 ("custom") and variant bits, lower-case,
// 8-4-4-4-12. None when no file gives a machine id.
std::optional<std::string> derived_machine_guid(std::string_view app_id,
                                                const std::vector<std::filesystem::path>& files);

// A random version-4 UUID (RFC 9562) from the kernel's secure random source, lower-case.
std::string random_uuid_v4();

std::string format_uuid(const std::array<uint8_t, 16>& bytes);

// Only when config.machine_id is absent: fills it (derived id, else a random v4 UUID) and saves
// the configuration to `config_path`; a failed save is ignored (the id lives in memory for this
// run). An id that is present, even empty, is left alone. Returns whether it filled the id.
bool ensure_machine_id(Config& config, const std::filesystem::path& config_path, std::string_view app_id,
                       const std::vector<std::filesystem::path>& machine_id_files = default_machine_id_files());

}  // namespace quillory
