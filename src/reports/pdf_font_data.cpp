// The assembler copies the font files named by the build (VELMORA_FONT_REGULAR and
// VELMORA_FONT_BOLD) into read-only data.
#include "reports/pdf_font_data.hpp"

// Two steps are needed because `#` does not expand its argument: one step alone would give the
// text "VELMORA_FONT_REGULAR" instead of the path it stands for.
#define VELMORA_STRINGIFY2(x) #x
#define VELMORA_STRINGIFY(x) VELMORA_STRINGIFY2(x)

// The two labels enclose the file's bytes. The zero byte comes after the end label, so it is not
// part of the length, and `.previous` returns to the section that was active before.
#define VELMORA_INCBIN(name, file)                                      \
  __asm__(".section .rodata\n"                                          \
          ".balign 16\n"                                                \
          ".global " #name "_begin\n" #name "_begin:\n"                 \
          ".incbin \"" file "\"\n"                                      \
          ".global " #name "_end\n" #name "_end:\n"                     \
          ".byte 0\n"                                                   \
          ".previous\n");                                               \
  extern "C" const char name##_begin[];                                 \
  extern "C" const char name##_end[];

VELMORA_INCBIN(velmora_dejavu_regular, VELMORA_STRINGIFY(VELMORA_FONT_REGULAR))
VELMORA_INCBIN(velmora_dejavu_bold, VELMORA_STRINGIFY(VELMORA_FONT_BOLD))

namespace velmora::reports {

// The length is the distance between the two labels. The view points at static data, so it stays
// valid for the whole run and nothing is copied.
std::string_view dejavu_sans_regular_data() {
  return {velmora_dejavu_regular_begin,
          static_cast<std::size_t>(velmora_dejavu_regular_end - velmora_dejavu_regular_begin)};
}

std::string_view dejavu_sans_bold_data() {
  return {velmora_dejavu_bold_begin, static_cast<std::size_t>(velmora_dejavu_bold_end - velmora_dejavu_bold_begin)};
}

}  // namespace velmora::reports
