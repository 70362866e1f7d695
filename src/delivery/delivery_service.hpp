// Deliveries: making one (the status road queued → processing → sent, or failed), the
// three packagings, renewing links, and the preview of what a delivery would hold.
//
//   "direct"    one file, served as it is on disk
//   "zip"       an archive built before the link is issued
//   "lazy_zip"  from kLazyPackageBytes on: the row is 'sent' at once and the archive is
//               built in the background (PackageBuilds); the page waits for it
//
// Packages live in the folder "deliveries" of the data folder as "<id>.zip". Every
// operation takes the database lock itself, for its database steps only: never while it
// walks files, builds an archive or talks to the network.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "records/command_results.hpp"
#include "records/stored_rows.hpp"

namespace velmora::delivery {

inline constexpr std::int64_t kLazyPackageBytes = 1LL << 30;          // 1 GiB
inline constexpr std::int64_t kMaxPackageBytes = 100LL << 30;         // 100 GiB
inline constexpr std::string_view kNoFilesError =
    "Klasördeki dosyalar bulunamadı — dosya silinmiş veya taşınmış olabilir";
inline constexpr std::string_view kNoFilesMessage =
    "Düğün klasöründe gönderilecek dosya bulunamadı.\n\nDosyalar silinmiş veya taşınmış olabilir. "
    "Lütfen Düğünler sayfasından klasörü yeniden tarayın.";

inline constexpr std::string_view kInterruptedBuild =
    "Paket hazırlanırken program kapandı. Teslimatı yeniden oluşturun.";
inline constexpr std::string_view kInterruptedEmail =
    "Program e-posta gönderilirken kapandı; e-postanın müşteriye ulaşıp ulaşmadığı bilinmiyor.";

// The folder "deliveries" beside the database file (the data folder).
[[nodiscard]] std::filesystem::path deliveries_dir(db::Connection& conn);

// Makes and stores a delivery of the wedding's indexed files that still exist: all of
// them without a list, those named in it with one (none for an empty list). Writes the
// activity delivery_sent and the audit line delivery.send. A failure after the row was
// stored leaves it 'failed' with the reason in error_msg.
[[nodiscard]] Result<records::Delivery> create_delivery(
    const AppState& state, std::string_view wedding_id, const std::optional<std::string>& session_id,
    std::string_view channel, std::string_view public_base,
    const std::optional<std::vector<std::string>>& file_ids);

// A new signed link for the public base and a new expiry (by the package's size) for a
// 'sent' delivery; writes the activity link_refreshed with the link's real lifetime.
[[nodiscard]] Result<records::Delivery> refresh_delivery_link_cmd(const AppState& state,
                                                                  std::string_view delivery_id,
                                                                  std::string_view public_base);

// Renews every sent delivery's link that is stale for `base`; answers how many went
// through. Never fails: each renewal's outcome goes to stderr.
[[nodiscard]] std::uint32_t refresh_all_links_to_base(const AppState& state, std::string_view base);

// What a delivery of the wedding would hold now (after re-indexing its folders).
[[nodiscard]] Result<records::DeliveryPreview> build_delivery_preview(const AppState& state,
                                                                      std::string_view wedding_id);

// At start: removes what unfinished package builds left in the deliveries folder and
// marks the deliveries that a crash left 'queued' or 'processing' as 'failed' (with
// kInterruptedBuild). A background build of a 'sent' delivery starts again at the next
// visit of its page. A 'sent' delivery whose e-mail was on its way, with neither
// email_sent_at nor email_error, gets email_error kInterruptedEmail, so that the studio
// sees it and can send it again. Runs before anything of this run can send a delivery
// e-mail. Answers how many deliveries were marked failed.
std::size_t recover_unfinished_deliveries(const AppState& state);

// Room a package of `file_count` files of `file_bytes` in total needs, with a margin.
[[nodiscard]] std::int64_t package_bytes_needed(std::int64_t file_bytes, std::size_t file_count);

// Fails with "Diskte yeterli boş alan yok: <needed> gerekli, <free> boş." when the
// file system of `folder` has less than `needed` bytes free.
[[nodiscard]] Status check_free_space(const std::filesystem::path& folder, std::int64_t needed);

// The name the package is downloaded under: the record's label, made safe for every file
// system, with ".zip"; "teslim.zip" when nothing is left.
[[nodiscard]] std::string package_file_name(std::string_view label);

}  // namespace velmora::delivery
