// The self-updater: the update check against the maker's service (configured address,
// then the built-in one), the install of a signed Linux package through a helper run of
// our own binary, and the exit that follows a successful install.
//
// A check starting while another runs joins it. The install downloads the package into a
// private folder of the data folder, checks its size, SHA-256 signature and version, and
// starts `<exe> --apply-update ...` (see update_helper.hpp), which replaces the executable
// once this process has ended.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "core/result.hpp"
#include "records/command_results.hpp"

namespace velmora::update {

struct VersionTriple {
  std::uint64_t major = 0, minor = 0, patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};

// "v0.1.17" → (0, 1, 17); "1.2.3.9" → (1, 2, 3); a piece without leading digits, or one
// above 2^64 - 1, counts 0.
[[nodiscard]] VersionTriple parse_version(std::string_view text);

// Each entry trimmed, empty ones dropped, order kept.
[[nodiscard]] std::vector<std::string> collect_nonblank_trimmed(const std::vector<std::string>& items);

// The service addresses to ask, in order: the configured one (trimmed, trailing "/"
// removed) when not empty, then the built-in one unless byte-equal (or empty).
[[nodiscard]] std::vector<std::string> update_service_addresses(std::string_view configured,
                                                                std::string_view builtin);
// The same for this program: the stored `update_base_url` and the built-in address.
[[nodiscard]] std::vector<std::string> update_service_addresses(const AppState& state);
// Those the page may reach for feedback: the same list without addresses the updater
// would not ask (not https).
[[nodiscard]] std::vector<std::string> page_service_addresses(const AppState& state);

// How long the updater's requests may take. Tests shorten them.
struct UpdateLimits {
  std::chrono::milliseconds check_head{8000};
  std::chrono::milliseconds check_body{8000};
  std::chrono::milliseconds download_head{180000};
  std::chrono::milliseconds download_body{180000};
  std::chrono::milliseconds install_total{170000};  // below the page's 180 s
  std::chrono::milliseconds version_run{10000};
};

// The check's answer plus the Linux package's signature (`linux_sig`, empty when absent).
struct UpdateOffer {
  records::UpdateCheckResult result;
  std::string signature;
};

[[nodiscard]] Result<UpdateOffer> check_for_update(
    const AppState& state, const UpdateLimits& limits = {},
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max());

// The body of check_app_update_cmd; a check starting while one runs joins it.
[[nodiscard]] Result<records::UpdateCheckResult> check_app_update(const AppState& state);

// The body of install_app_update_cmd: succeeds once the helper runs, which replaces the
// program after this process has ended.
[[nodiscard]] Status install_update(const AppState& state, const std::filesystem::path& data_dir,
                                    const std::optional<std::string>& download_url,
                                    const UpdateLimits& limits = {});

}  // namespace velmora::update
