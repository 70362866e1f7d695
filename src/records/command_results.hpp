// Records that exist only as command replies: the result records of the commands, the
// tunnel status (also the payload of the event `tunnel-status`), the assistant's threads
// and messages, and the results of the backup and the restore. All are written compact,
// keys in table order, every key present; snake_case except AssistantThread,
// ReportExportResult's rowCount and TunnelTools.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/json.hpp"
#include "records/stored_rows.hpp"

namespace velmora::records {

struct WhatsAppStatus {
  bool configured = false;
  bool connected = false;
  std::string phone_id;
  std::string message;
};

constexpr auto record_form(std::type_identity<WhatsAppStatus>) {
  using W = WhatsAppStatus;
  return form<W>("WhatsAppStatus", field("configured", &W::configured), field("connected", &W::connected),
                 field("phone_id", &W::phone_id), field("message", &W::message));
}

struct TestDeliveryResult {
  Delivery delivery;
  bool email_sent = false;
  std::optional<std::string> email_error;
};

constexpr auto record_form(std::type_identity<TestDeliveryResult>) {
  using T = TestDeliveryResult;
  return form<T>("TestDeliveryResult", field("delivery", &T::delivery), field("email_sent", &T::email_sent),
                 field("email_error", &T::email_error));
}

struct InboundMessageResult {
  std::string session_id;
  std::string reply;
  std::string state;
  std::optional<std::string> wedding_id;
  std::optional<std::string> delivery_id;
  std::nullopt_t dev_otp = std::nullopt;  // always null: nothing fills it
};

constexpr auto record_form(std::type_identity<InboundMessageResult>) {
  using I = InboundMessageResult;
  return form<I>("InboundMessageResult", field("session_id", &I::session_id), field("reply", &I::reply),
                 field("state", &I::state), field("wedding_id", &I::wedding_id),
                 field("delivery_id", &I::delivery_id), field("dev_otp", &I::dev_otp));
}

struct BulkScanResult {
  std::uint64_t discovered = 0;
  std::uint64_t scanned = 0;
  std::uint64_t total_files = 0;
  std::vector<std::string> discovered_ids;
};

constexpr auto record_form(std::type_identity<BulkScanResult>) {
  using B = BulkScanResult;
  return form<B>("BulkScanResult", field("discovered", &B::discovered), field("scanned", &B::scanned),
                 field("total_files", &B::total_files), field("discovered_ids", &B::discovered_ids));
}

struct DashboardStats {
  std::int64_t pending_messages = 0;
  std::int64_t ready_weddings = 0;
  std::int64_t delivered_today = 0;
  std::vector<std::string> delivered_today_labels;
  std::int64_t total_size_bytes = 0;
  double total_size_gb = 0;  // total_size_bytes / 2^30, not rounded
  std::vector<MessageSession> recent_sessions;
};

constexpr auto record_form(std::type_identity<DashboardStats>) {
  using D = DashboardStats;
  return form<D>("DashboardStats", field("pending_messages", &D::pending_messages),
                 field("ready_weddings", &D::ready_weddings), field("delivered_today", &D::delivered_today),
                 field("delivered_today_labels", &D::delivered_today_labels),
                 field("total_size_bytes", &D::total_size_bytes), field("total_size_gb", &D::total_size_gb),
                 field("recent_sessions", &D::recent_sessions));
}

struct SaveSettingsResult {
  bool workspace_reset = false;
  bool tunnel_restarted = false;
};

constexpr auto record_form(std::type_identity<SaveSettingsResult>) {
  return form<SaveSettingsResult>("SaveSettingsResult", field("workspace_reset", &SaveSettingsResult::workspace_reset),
                                  field("tunnel_restarted", &SaveSettingsResult::tunnel_restarted));
}

struct ContactFileResult {
  std::string path;
  std::optional<std::string> folder_label;
};

constexpr auto record_form(std::type_identity<ContactFileResult>) {
  return form<ContactFileResult>("ContactFileResult", field("path", &ContactFileResult::path),
                                 field("folder_label", &ContactFileResult::folder_label));
}

struct RemoveWatchedRootResult {
  std::uint64_t removed_projects = 0;
  std::uint64_t removed_folders = 0;
};

constexpr auto record_form(std::type_identity<RemoveWatchedRootResult>) {
  using R = RemoveWatchedRootResult;
  return form<R>("RemoveWatchedRootResult", field("removed_projects", &R::removed_projects),
                 field("removed_folders", &R::removed_folders));
}

struct DeliveryPreview {
  std::string couple_label;
  std::string email_primary;
  std::string phone_primary;
  std::string venue;
  std::int64_t photo_count = 0;
  std::int64_t video_count = 0;
  std::int64_t total_size_bytes = 0;
  std::vector<FileIndexEntry> files;
};

constexpr auto record_form(std::type_identity<DeliveryPreview>) {
  using D = DeliveryPreview;
  return form<D>("DeliveryPreview", field("couple_label", &D::couple_label), field("email_primary", &D::email_primary),
                 field("phone_primary", &D::phone_primary), field("venue", &D::venue),
                 field("photo_count", &D::photo_count), field("video_count", &D::video_count),
                 field("total_size_bytes", &D::total_size_bytes), field("files", &D::files));
}

struct FolderScanResult {
  std::string wedding_id;
  std::uint64_t files_found = 0;
  std::uint64_t photos = 0;
  std::uint64_t videos = 0;
  std::uint64_t total_bytes = 0;
  std::vector<std::string> inaccessible_paths;
};

constexpr auto record_form(std::type_identity<FolderScanResult>) {
  using F = FolderScanResult;
  return form<F>("FolderScanResult", field("wedding_id", &F::wedding_id), field("files_found", &F::files_found),
                 field("photos", &F::photos), field("videos", &F::videos), field("total_bytes", &F::total_bytes),
                 field("inaccessible_paths", &F::inaccessible_paths));
}

// Answered only when the report was opened: opened is true and message null.
struct OpenReportResult {
  bool opened = true;
  std::optional<std::string> message;
};

constexpr auto record_form(std::type_identity<OpenReportResult>) {
  return form<OpenReportResult>("OpenReportResult", field("opened", &OpenReportResult::opened),
                                field("message", &OpenReportResult::message));
}

struct ReportExportResult {
  std::string path;
  std::uint64_t row_count = 0;
};

constexpr auto record_form(std::type_identity<ReportExportResult>) {
  return form<ReportExportResult>("ReportExportResult", field("path", &ReportExportResult::path),
                                  field("rowCount", &ReportExportResult::row_count));
}

struct UpdateCheckResult {
  std::string current_version;
  std::string latest_version;
  std::string notes;
  std::string download_url;
  bool available = false;
};

constexpr auto record_form(std::type_identity<UpdateCheckResult>) {
  using U = UpdateCheckResult;
  return form<U>("UpdateCheckResult", field("current_version", &U::current_version),
                 field("latest_version", &U::latest_version), field("notes", &U::notes),
                 field("download_url", &U::download_url), field("available", &U::available));
}

struct ScanResult {
  std::uint64_t discovered = 0;
  std::uint64_t updated = 0;
  std::uint64_t skipped = 0;
  std::uint64_t folders_scanned = 0;
  std::vector<std::string> discovered_ids;
};

constexpr auto record_form(std::type_identity<ScanResult>) {
  using S = ScanResult;
  return form<S>("ScanResult", field("discovered", &S::discovered), field("updated", &S::updated),
                 field("skipped", &S::skipped), field("folders_scanned", &S::folders_scanned),
                 field("discovered_ids", &S::discovered_ids));
}

struct TunnelTools {
  bool cloudflared_installed = false;
  bool ngrok_installed = false;
  bool bore_installed = false;
};

constexpr auto record_form(std::type_identity<TunnelTools>) {
  using T = TunnelTools;
  return form<T>("TunnelTools", field("cloudflaredInstalled", &T::cloudflared_installed),
                 field("ngrokInstalled", &T::ngrok_installed), field("boreInstalled", &T::bore_installed));
}

struct InstallContext {
  bool needs_install = false;
  std::string source = "installed";
  std::string bundle_path;  // the running executable; empty when unknown
};

constexpr auto record_form(std::type_identity<InstallContext>) {
  using I = InstallContext;
  return form<I>("InstallContext", field("needs_install", &I::needs_install), field("source", &I::source),
                 field("bundle_path", &I::bundle_path));
}

// The public tunnel's status. The front end compares the written text to detect
// changes, so the key order is fixed: running, ready, url, error, message, provider.
struct TunnelStatus {
  bool running = false;
  bool ready = false;
  std::optional<std::string> url;
  std::optional<std::string> error;
  std::string message;
  std::optional<std::string> provider;  // "cloudflared", "ngrok", "bore" or "localtunnel"

  bool operator==(const TunnelStatus&) const = default;
};

constexpr auto record_form(std::type_identity<TunnelStatus>) {
  using T = TunnelStatus;
  return form<T>("TunnelStatus", field("running", &T::running), field("ready", &T::ready), field("url", &T::url),
                 field("error", &T::error), field("message", &T::message), field("provider", &T::provider));
}

struct AssistantThread {
  std::string id;
  std::string title;
  std::string created_at;
  std::string updated_at;
  std::uint64_t message_count = 0;
};

constexpr auto record_form(std::type_identity<AssistantThread>) {
  using A = AssistantThread;
  return form<A>("AssistantThread", field("id", &A::id), field("title", &A::title),
                 field("createdAt", &A::created_at), field("updatedAt", &A::updated_at),
                 field("messageCount", &A::message_count));
}

struct AssistantMessage {
  std::string role;  // "user" or "assistant"
  std::string content;
};

constexpr auto record_form(std::type_identity<AssistantMessage>) {
  return form<AssistantMessage>("AssistantMessage", field("role", &AssistantMessage::role),
                                field("content", &AssistantMessage::content));
}

struct BackupResult {
  std::string path;             // the destination as given
  std::uint64_t size_bytes = 0;  // of the finished archive
};

constexpr auto record_form(std::type_identity<BackupResult>) {
  return form<BackupResult>("BackupResult", field("path", &BackupResult::path),
                            field("size_bytes", &BackupResult::size_bytes));
}

struct RestoreResult {
  bool needs_restart = true;
  std::string message = "Yedek geri yüklendi. Değişikliklerin uygulanması için uygulamayı yeniden başlatın.";
};

constexpr auto record_form(std::type_identity<RestoreResult>) {
  return form<RestoreResult>("RestoreResult", field("needs_restart", &RestoreResult::needs_restart),
                             field("message", &RestoreResult::message));
}

std::string whatsapp_status_to_json(const WhatsAppStatus& status);
std::string test_delivery_result_to_json(const TestDeliveryResult& result);
std::string inbound_message_result_to_json(const InboundMessageResult& result);
std::string bulk_scan_result_to_json(const BulkScanResult& result);
std::string dashboard_stats_to_json(const DashboardStats& stats);
std::string save_settings_result_to_json(const SaveSettingsResult& result);
std::string contact_file_result_to_json(const ContactFileResult& result);
std::string remove_watched_root_result_to_json(const RemoveWatchedRootResult& result);
std::string delivery_preview_to_json(const DeliveryPreview& preview);
std::string folder_scan_result_to_json(const FolderScanResult& result);
std::string folder_scan_results_to_json(const std::vector<FolderScanResult>& results);
std::string open_report_result_to_json(const OpenReportResult& result);
std::string report_export_result_to_json(const ReportExportResult& result);
std::string update_check_result_to_json(const UpdateCheckResult& result);
std::string scan_result_to_json(const ScanResult& result);
std::string tunnel_tools_to_json(const TunnelTools& tools);
std::string install_context_to_json(const InstallContext& context);
std::string serialize_tunnel_status(const TunnelStatus& status);
std::string assistant_thread_to_json(const AssistantThread& thread);
std::string assistant_message_to_json(const AssistantMessage& message);
std::string backup_result_to_json(const BackupResult& result);
std::string restore_result_to_json(const RestoreResult& result);

}  // namespace velmora::records
