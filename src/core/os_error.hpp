// The operating system's message for an errno value: as failures pass it on, the system's
// text followed by " (os error N)" (for example "No such file or directory (os error 2)"),
// and the cause of a failed file operation as the studio reads it, in Turkish.
#pragma once

#include <string>

namespace velmora {

[[nodiscard]] std::string os_error_message(int error);

// "dosya bulunamadı", "erişim izni yok", "diskte yer kalmadı", ...; "sistem hatası N" for
// the rest.
[[nodiscard]] std::string io_error_text(int error_number);

}  // namespace velmora
