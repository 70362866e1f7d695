#include "core/os_error.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace velmora {

std::string os_error_message(int error) {
  return fmt::format("{} (os error {})", std::system_category().message(error), error);
}

std::string io_error_text(int error_number) {
  switch (error_number) {
    case ENOENT: return "dosya bulunamadı";
    case EACCES:
    case EPERM: return "erişim izni yok";
    case EISDIR: return "bu bir dosya değil";
    case EIO: return "disk okuma/yazma hatası";
    case ENOSPC: return "diskte yer kalmadı";
    case EDQUOT: return "disk kotası doldu";
    case EROFS: return "disk yalnızca okunabilir";
    case ENAMETOOLONG: return "dosya adı çok uzun";
    case EMFILE:
    case ENFILE: return "açık dosya sınırına ulaşıldı";
    case ENOTDIR: return "klasör yolu geçersiz";
    default: return fmt::format("sistem hatası {}", error_number);
  }
}

}  // namespace velmora
