#include "commands/command_table.hpp"

#include <algorithm>
#include <array>

#include "commands/app_commands.hpp"
#include "commands/assistant_commands.hpp"
#include "commands/backup_commands.hpp"
#include "commands/connection_commands.hpp"
#include "commands/dashboard.hpp"
#include "commands/delivery_commands.hpp"
#include "commands/log_commands.hpp"
#include "commands/profile_commands.hpp"
#include "commands/report_commands.hpp"
#include "commands/scanner_commands.hpp"
#include "commands/session_commands.hpp"
#include "commands/settings_commands.hpp"
#include "commands/tunnel_commands.hpp"
#include "commands/update_commands.hpp"
#include "commands/wedding_commands.hpp"

namespace velmora::commands {

namespace {

// Parameter kinds.
constexpr Param text(std::string_view key) { return {Kind::text, key}; }
constexpr Param optional_text(std::string_view key) { return {Kind::optional_text, key}; }
constexpr Param optional_text_list(std::string_view key) {
  return {Kind::optional_text_list, key};
}
constexpr Param optional_integer(std::string_view key) { return {Kind::optional_integer, key}; }
constexpr Param create_wedding_input(std::string_view key) {
  return {Kind::create_wedding_input, key};
}
constexpr Param wedding(std::string_view key) { return {Kind::wedding, key}; }
constexpr Param file_index_entry(std::string_view key) { return {Kind::file_index_entry, key}; }
constexpr Param app_settings(std::string_view key) { return {Kind::app_settings, key}; }

// Result forms.
constexpr ResultForm none{Shape::null};
constexpr ResultForm boolean{Shape::boolean};
constexpr ResultForm text_result{Shape::text};
constexpr ResultForm integer{Shape::integer};
constexpr ResultForm text_or_null{Shape::text_or_null};
constexpr ResultForm record(std::string_view name) { return {Shape::record, name}; }
constexpr ResultForm list_of(std::string_view name) { return {Shape::list, name}; }

// Bodies.
constexpr Body sync(SyncBody body) { return {body, nullptr, {}}; }
constexpr Body async(std::string_view prefix, AsyncBody body) { return {nullptr, body, prefix}; }

constexpr Takes state = Takes::state;
constexpr Takes no_state = Takes::nothing;
constexpr Takes app_only = Takes::app;
constexpr Takes state_and_app = Takes::state_and_app;

// Hand-off prefixes of the asynchronous rows.
constexpr std::string_view delivery_cancelled = "Teslimat iptal: ";
constexpr std::string_view scan_cancelled = "Tarama iptal: ";
constexpr std::string_view discovery_cancelled = "Keşif iptal: ";
constexpr std::string_view work_cancelled = "İşlem iptal: ";
constexpr std::string_view assistant_failed = "Asistan işlemi tamamlanamadı: ";
constexpr std::string_view update_check_failed = "Güncelleme kontrolü hatası: ";
constexpr std::string_view update_failed = "Güncelleme hatası: ";
constexpr std::string_view tunnel_stop_failed = "Tünel durdurulamadı: ";

// clang-format off
constexpr std::array<CommandRow, 78> rows{{
  // Weddings and their folders
  {"list_weddings",                  state,     {optional_text("statusFilter")},            list_of("Wedding"),           sync(list_weddings)},
  {"get_wedding",                    state,     {text("id")},                               record("Wedding"),            sync(get_wedding)},
  {"create_wedding",                 state,     {create_wedding_input("input")},            record("Wedding"),            sync(create_wedding)},
  {"update_wedding",                 state,     {wedding("wedding")},                       record("Wedding"),            sync(update_wedding)},
  {"delete_wedding",                 state,     {text("id")},                               none,                         sync(delete_wedding)},
  {"search_weddings",                state,     {optional_text("date"), optional_text("venue"), optional_text("names")}, list_of("WeddingMatch"),      sync(search_weddings)},
  {"add_wedding_folder",             state,     {text("weddingId"), text("path"), optional_text("label")}, record("WeddingFolder"),      sync(add_wedding_folder)},
  {"remove_wedding_folder",          state,     {text("folderId")},                         none,                         sync(remove_wedding_folder)},
  {"get_wedding_folders",            state,     {text("weddingId")},                        list_of("WeddingFolder"),     sync(get_wedding_folders)},
  {"list_weddings_missing_contact",  state,     {},                                         list_of("Wedding"),           sync(list_weddings_missing_contact)},
  {"write_contact_json",             state,     {text("weddingId")},                        record("ContactFileResult"),  async(work_cancelled, write_contact_json)},

  // Folder scanning, watched roots, file index and disks
  {"scan_wedding_folder",            state,     {text("weddingId")},                        record("FolderScanResult"),   async(scan_cancelled, scan_wedding_folder)},
  {"scan_all_folders",               state,     {},                                         list_of("FolderScanResult"),  async(scan_cancelled, scan_all_folders)},
  {"discover_weddings_from_folders", state,     {},                                         record("ScanResult"),         async(discovery_cancelled, discover_weddings_from_folders)},
  {"bulk_scan_weddings",             state,     {},                                         record("BulkScanResult"),     async(work_cancelled, bulk_scan_weddings)},
  {"list_watched_roots",             state,     {},                                         list_of("WatchedRoot"),       sync(list_watched_roots)},
  {"add_watched_root",               state,     {text("path")},                             record("WatchedRoot"),        sync(add_watched_root)},
  {"remove_watched_root",            state,     {text("id")},                               record("RemoveWatchedRootResult"),sync(remove_watched_root)},
  {"get_file_index",                 state,     {text("weddingId")},                        list_of("FileIndexEntry"),    sync(get_file_index)},
  {"delete_file_index_entry",        state,     {text("fileId")},                           none,                         sync(delete_file_index_entry)},
  {"restore_file_index_entry",       state,     {file_index_entry("file")},                 none,                         sync(restore_file_index_entry)},
  {"purge_detached_projects",        state,     {},                                         integer,                      sync(purge_detached_projects)},
  {"get_disk_status",                state,     {},                                         list_of("DiskStatus"),        sync(get_disk_status)},

  // Deliveries
  {"get_delivery_preview",           state,     {text("weddingId")},                        record("DeliveryPreview"),    sync(get_delivery_preview)},
  {"list_deliveries",                state,     {optional_text("weddingId")},               list_of("Delivery"),          sync(list_deliveries)},
  {"get_delivery_status",            state,     {text("id")},                               record("Delivery"),           sync(get_delivery_status)},
  {"get_gallery_link",               state,     {text("weddingId")},                        text_result,                  sync(get_gallery_link)},
  {"create_delivery",                state,     {text("weddingId"), optional_text("sessionId"), text("channel"), optional_text_list("fileIds")}, record("Delivery"), async(delivery_cancelled, create_delivery)},
  {"send_test_delivery",             state,     {text("weddingId"), optional_text_list("fileIds")}, record("TestDeliveryResult"), async(delivery_cancelled, send_test_delivery)},
  {"resend_delivery_email",          state,     {text("deliveryId")},                       none,                         async(work_cancelled, resend_delivery_email)},
  {"refresh_delivery_link_cmd",      state,     {text("deliveryId")},                       record("Delivery"),           async(work_cancelled, refresh_delivery_link_cmd)},
  {"refresh_all_delivery_links_cmd", state,     {},                                         integer,                      async(work_cancelled, refresh_all_delivery_links_cmd)},

  // Customer messages
  {"list_sessions",                  state,     {},                                         list_of("MessageSession"),    sync(list_sessions)},
  {"get_session_messages",           state,     {text("sessionId")},                        list_of("SessionMessage"),    sync(get_session_messages)},
  {"update_message",                 state,     {text("messageId"), text("content")},       none,                         sync(update_message)},
  {"delete_message",                 state,     {text("messageId")},                        none,                         sync(delete_message)},
  {"delete_session",                 state,     {text("sessionId")},                        none,                         sync(delete_session)},
  {"send_session_message",           state,     {text("sessionId"), text("content")},       none,                         sync(send_session_message)},
  {"process_inbound_message",        state,     {text("channel"), text("senderId"), text("content")}, record("InboundMessageResult"),async(work_cancelled, process_inbound_message)},

  // Dashboard and logs
  {"get_dashboard_stats",            state,     {},                                         record("DashboardStats"),     sync(get_dashboard_stats)},
  {"list_activity",                  state,     {optional_integer("limit")},                list_of("ActivityEntry"),     sync(list_activity)},
  {"list_audit",                     state,     {optional_integer("limit")},                list_of("AuditEntry"),        sync(list_audit)},

  // Studio assistant
  {"studio_assistant_chat",          state,     {text("message"), optional_text("threadId")}, text_result,                  async(assistant_failed, studio_assistant_chat)},
  {"get_studio_assistant_history",   state,     {text("threadId")},                         list_of("AssistantMessage"),  sync(get_studio_assistant_history)},
  {"list_assistant_threads_cmd",     state,     {},                                         list_of("AssistantThread"),   sync(list_assistant_threads_cmd)},
  {"create_assistant_thread_cmd",    state,     {optional_text("title")},                   record("AssistantThread"),    sync(create_assistant_thread_cmd)},
  {"delete_assistant_thread_cmd",    state,     {text("threadId")},                         none,                         sync(delete_assistant_thread_cmd)},
  {"clear_all_assistant_threads_cmd",state,     {},                                         none,                         sync(clear_all_assistant_threads_cmd)},
  {"activate_assistant_thread_cmd",  state,     {text("threadId")},                         none,                         sync(activate_assistant_thread_cmd)},
  {"get_active_assistant_thread_id_cmd",state,     {},                                         text_or_null,                 sync(get_active_assistant_thread_id_cmd)},
  {"open_assistant_pdf_cmd",         no_state,  {text("path")},                             record("OpenReportResult"),   sync(open_assistant_report_cmd)},
  {"open_assistant_export_cmd",      no_state,  {text("path")},                             record("OpenReportResult"),   sync(open_assistant_report_cmd)},

  // Settings, onboarding, profile and connections
  {"get_settings",                   state,     {},                                         record("AppSettings"),        sync(get_settings)},
  {"save_settings",                  state_and_app,{app_settings("settings")},                 record("SaveSettingsResult"), sync(save_settings)},
  {"test_smtp",                      state,     {},                                         text_result,                  sync(test_smtp)},
  {"test_imap",                      state,     {},                                         text_result,                  sync(test_imap)},
  {"test_ai",                        state,     {},                                         text_result,                  sync(test_ai)},
  {"is_onboarding_complete",         state,     {},                                         boolean,                      sync(is_onboarding_complete)},
  {"complete_onboarding",            state,     {},                                         none,                         sync(complete_onboarding)},
  {"reset_onboarding",               state,     {},                                         none,                         sync(reset_onboarding)},
  {"set_profile_image",              state,     {text("sourcePath")},                       text_result,                  sync(set_profile_image)},
  {"clear_profile_image",            state,     {},                                         none,                         sync(clear_profile_image)},
  {"get_whatsapp_status",            state,     {},                                         record("WhatsAppStatus"),     sync(get_whatsapp_status)},
  {"configure_whatsapp",             state,     {text("phoneId"), text("token"), text("relayUrl"), text("relayApiKey")}, record("WhatsAppStatus"),     sync(configure_whatsapp)},
  {"test_whatsapp_relay",            state,     {},                                         text_result,                  sync(test_whatsapp_relay)},

  // Public tunnel
  {"start_tunnel",                   state_and_app,{},                                         record("TunnelStatus"),       sync(start_tunnel)},
  {"stop_tunnel",                    state_and_app,{},                                         record("TunnelStatus"),       async(tunnel_stop_failed, stop_tunnel)},
  {"get_tunnel_status",              state,     {},                                         record("TunnelStatus"),       sync(get_tunnel_status)},
  {"get_tunnel_tools",               no_state,  {},                                         record("TunnelTools"),        sync(get_tunnel_tools)},

  // Backup and reports
  {"export_backup_cmd",              state,     {text("destPath")},                         record("BackupResult"),       sync(export_backup_cmd)},
  {"restore_backup_cmd",             state,     {text("srcPath")},                          record("RestoreResult"),      sync(restore_backup_cmd)},
  {"export_report_excel",            state,     {text("reportType"), text("destPath")},     record("ReportExportResult"), sync(export_report_excel)},
  {"export_report_pdf",              state,     {text("reportType"), text("destPath")},     record("ReportExportResult"), sync(export_report_pdf)},

  // Application and updates
  {"get_app_version",                no_state,  {},                                         text_result,                  sync(get_app_version)},
  {"get_install_context",            no_state,  {},                                         record("InstallContext"),     sync(get_install_context)},
  {"install_to_applications",        app_only,  {},                                         none,                         sync(install_to_applications)},
  {"check_app_update_cmd",           state,     {},                                         record("UpdateCheckResult"),  async(update_check_failed, check_app_update_cmd)},
  {"install_app_update_cmd",         state_and_app,{optional_text("downloadUrl")},             text_result,                  async(update_failed, install_app_update_cmd)},
}};
// clang-format on

}  // namespace

bool CommandRow::pending() const {
  return body.sync == &commands::pending || body.async == &commands::pending_async;
}

std::span<const CommandRow> command_table() { return rows; }

const CommandRow* find_command(std::string_view name) {
  const auto it = std::find_if(rows.begin(), rows.end(),
                               [&](const CommandRow& row) { return row.name == name; });
  return it == rows.end() ? nullptr : &*it;
}

std::vector<std::string_view> pending_commands() {
  std::vector<std::string_view> names;
  for (const CommandRow& row : rows)
    if (row.pending()) names.push_back(row.name);
  return names;
}

}  // namespace velmora::commands
