#include "commands/error_texts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace velmora::commands {
namespace {

// The sentence the studio reads for a failure from below of each kind. A kind without a
// row passes the text from below on as it stands.
constexpr std::array<KindSentence, 9> kSentences{{
    {ErrorKind::not_found, "Kayıt bulunamadı."},
    {ErrorKind::related_missing, "İlgili proje bulunamadı."},
    {ErrorKind::duplicate, "Bu kayıt zaten var."},
    {ErrorKind::required_missing, "Zorunlu bir alan boş bırakılamaz."},
    {ErrorKind::busy, "Veritabanı şu anda meşgul; biraz sonra yeniden deneyin."},
    {ErrorKind::disk_full, "Diskte yer kalmadı; veritabanına yazılamadı."},
    {ErrorKind::read_only, "Veritabanına yazma izni yok."},
    {ErrorKind::unreadable, "Veritabanındaki bir kayıt okunamadı."},
    {ErrorKind::disk_error, "Veritabanı okunurken ya da yazılırken disk hatası oluştu."},
}};

// Commands that say a kind in their own words, before the sentence of the kind.
constexpr std::array<CommandSentence, 4> kCommandSentences{{
    {"get_wedding", ErrorKind::not_found, "Proje bulunamadı."},
    {"update_wedding", ErrorKind::not_found, "Proje bulunamadı."},
    {"write_contact_json", ErrorKind::not_found, "Proje bulunamadı."},
    {"add_wedding_folder", ErrorKind::related_missing, "Klasör eklenecek proje bulunamadı."},
}};

// The rows whose failures from below are answered with the sentences above. The other
// rows still pass the text from below on; they join as their sentences are written.
constexpr std::array<std::string_view, 35> kWordedRows{{
    // Weddings and their folders
    "list_weddings", "get_wedding", "create_wedding", "update_wedding", "delete_wedding", "search_weddings",
    "add_wedding_folder", "remove_wedding_folder", "get_wedding_folders", "list_weddings_missing_contact",
    "write_contact_json",
    // Folder scanning, watched roots, file index and disks
    "scan_wedding_folder", "scan_all_folders", "discover_weddings_from_folders", "bulk_scan_weddings",
    "list_watched_roots", "add_watched_root", "remove_watched_root", "get_file_index", "delete_file_index_entry",
    "restore_file_index_entry", "purge_detached_projects", "get_disk_status",
    // Studio assistant
    "studio_assistant_chat", "get_studio_assistant_history", "list_assistant_threads_cmd",
    "create_assistant_thread_cmd", "delete_assistant_thread_cmd", "clear_all_assistant_threads_cmd",
    "activate_assistant_thread_cmd", "get_active_assistant_thread_id_cmd",
    // Backup and reports
    "export_backup_cmd", "restore_backup_cmd", "export_report_excel", "export_report_pdf",
}};

std::string_view sentence_for(std::string_view command, ErrorKind kind, const ErrorTexts& texts) {
  for (const CommandSentence& row : texts.commands)
    if (row.command == command && row.kind == kind) return row.sentence;
  for (const KindSentence& row : texts.kinds)
    if (row.kind == kind) return row.sentence;
  return {};
}

// The sentence with the text from below in place of its "{}", when it has one.
std::string filled(std::string_view sentence, std::string_view detail) {
  std::string text(sentence);
  if (const std::size_t at = text.find("{}"); at != std::string::npos) text.replace(at, 2, detail);
  return text;
}

}  // namespace

const ErrorTexts& error_texts() {
  static const ErrorTexts texts{kSentences, kCommandSentences, kWordedRows};
  return texts;
}

std::string answer_text(std::string_view command, const Error& error, const ErrorTexts& texts) {
  std::string_view sentence;
  if (error.from_below() && std::ranges::find(texts.worded_rows, command) != texts.worded_rows.end())
    sentence = sentence_for(command, error.kind, texts);
  const std::string text = sentence.empty() ? error.message : filled(sentence, error.detail);
  if (!error.detail.empty() && text != error.detail) fmt::print(stderr, "{}: {}\n", command, error.detail);
  return text;
}

}  // namespace velmora::commands
