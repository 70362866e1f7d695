// What the file index records about a name: whether a directory entry is indexed at all
// and the type of an indexed file by its lower-case extension.
#pragma once

#include <string>
#include <string_view>

namespace velmora::scanner {

// The extension after the last "." (none for a name whose only "." comes first), in
// ASCII lower case; the empty text when there is none.
[[nodiscard]] std::string file_extension(std::string_view name);

// "photo", "video", "document" or "file", by an extension as `file_extension` gives it.
[[nodiscard]] std::string_view file_type_for_extension(std::string_view extension);

// False for names the index never records: hidden names (the hidden contact files among
// them), "Thumbs.db", "desktop.ini" and the contact files "contact.json" and
// "iletisim.json".
[[nodiscard]] bool is_indexed_name(std::string_view name);

}  // namespace velmora::scanner
