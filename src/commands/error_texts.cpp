#include "commands/error_texts.hpp"

#include <array>
#include <cstdio>

namespace velmora::commands {
namespace {

struct ErrorText {
  std::string_view command;   // empty: any of the commands
  std::string_view internal;  // the start of the text from below
  std::string_view turkish;
};

// The first row whose command and start of text fit decides.
constexpr std::array<ErrorText, 13> kErrorTexts{{
    {"get_wedding", "Query returned no rows", "Proje bulunamadı."},
    {"update_wedding", "Query returned no rows", "Proje bulunamadı."},
    {"write_contact_json", "Query returned no rows", "Proje bulunamadı."},
    {"add_wedding_folder", "FOREIGN KEY constraint failed", "Klasör eklenecek proje bulunamadı."},
    {"", "Query returned no rows", "Kayıt bulunamadı."},
    {"", "FOREIGN KEY constraint failed", "İlgili proje bulunamadı."},
    {"", "UNIQUE constraint failed", "Bu kayıt zaten var."},
    {"", "NOT NULL constraint failed", "Zorunlu bir alan boş bırakılamaz."},
    {"", "database is locked", "Veritabanı şu anda meşgul; biraz sonra yeniden deneyin."},
    {"", "database or disk is full", "Diskte yer kalmadı; veritabanına yazılamadı."},
    {"", "attempt to write a readonly database", "Veritabanına yazma izni yok."},
    {"", "Invalid column type", "Veritabanındaki bir kayıt okunamadı."},
    {"", "disk I/O error", "Veritabanı okunurken ya da yazılırken disk hatası oluştu."},
}};

}  // namespace

Error user_facing_error(std::string_view command, const Error& error) {
  for (const ErrorText& row : kErrorTexts) {
    if (!row.command.empty() && row.command != command) continue;
    if (!error.message.starts_with(row.internal)) continue;
    std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(command.size()), command.data(), error.message.c_str());
    return Error{std::string(row.turkish)};
  }
  return error;
}

}  // namespace velmora::commands
