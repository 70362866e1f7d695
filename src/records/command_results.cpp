#include "records/command_results.hpp"

namespace velmora::records {

std::string whatsapp_status_to_json(const WhatsAppStatus& status) { return to_json(status); }
std::string test_delivery_result_to_json(const TestDeliveryResult& result) { return to_json(result); }
std::string inbound_message_result_to_json(const InboundMessageResult& result) { return to_json(result); }
std::string bulk_scan_result_to_json(const BulkScanResult& result) { return to_json(result); }
std::string dashboard_stats_to_json(const DashboardStats& stats) { return to_json(stats); }
std::string save_settings_result_to_json(const SaveSettingsResult& result) { return to_json(result); }
std::string contact_file_result_to_json(const ContactFileResult& result) { return to_json(result); }
std::string remove_watched_root_result_to_json(const RemoveWatchedRootResult& result) { return to_json(result); }
std::string delivery_preview_to_json(const DeliveryPreview& preview) { return to_json(preview); }
std::string folder_scan_result_to_json(const FolderScanResult& result) { return to_json(result); }
std::string folder_scan_results_to_json(const std::vector<FolderScanResult>& results) { return to_json(results); }
std::string open_report_result_to_json(const OpenReportResult& result) { return to_json(result); }
std::string report_export_result_to_json(const ReportExportResult& result) { return to_json(result); }
std::string update_check_result_to_json(const UpdateCheckResult& result) { return to_json(result); }
std::string scan_result_to_json(const ScanResult& result) { return to_json(result); }
std::string tunnel_tools_to_json(const TunnelTools& tools) { return to_json(tools); }
std::string install_context_to_json(const InstallContext& context) { return to_json(context); }
std::string serialize_tunnel_status(const TunnelStatus& status) { return to_json(status); }
std::string assistant_thread_to_json(const AssistantThread& thread) { return to_json(thread); }
std::string assistant_message_to_json(const AssistantMessage& message) { return to_json(message); }
std::string backup_result_to_json(const BackupResult& result) { return to_json(result); }
std::string restore_result_to_json(const RestoreResult& result) { return to_json(result); }

}  // namespace velmora::records
