// The parameter kinds of the commands and their decoding from the request's arguments:
// text, optional text, optional list of texts, optional integer, and the argument
// records, each read by the record rules. A failed decoding is the rejection text of the frame:
// "invalid args `<key>` for command `<name>`: <reason>".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/command_request.hpp"
#include "core/result.hpp"
#include "records/settings_json.hpp"
#include "records/stored_rows.hpp"
#include "records/weddings.hpp"

namespace velmora::commands {

enum class Kind {
  text,
  optional_text,
  optional_text_list,
  optional_integer,
  create_wedding_input,
  wedding,
  file_index_entry,
  app_settings,
};

struct Param {
  Kind kind;
  std::string_view key;  // the camelCase JSON key
};

// A command's keyed parameters, in the order they are read (at most four).
class ParamList {
 public:
  constexpr ParamList() = default;
  constexpr ParamList(std::initializer_list<Param> params) {
    for (const Param& p : params) items_[size_++] = p;
  }
  [[nodiscard]] constexpr const Param* begin() const { return items_.data(); }
  [[nodiscard]] constexpr const Param* end() const { return items_.data() + size_; }
  [[nodiscard]] constexpr std::size_t size() const { return size_; }

 private:
  std::array<Param, 4> items_{};
  std::size_t size_ = 0;
};

// One decoded parameter value, by kind (in the order of `Kind`).
using ArgValue = std::variant<std::string, std::optional<std::string>,
                              std::optional<std::vector<std::string>>, std::optional<std::int64_t>,
                              records::CreateWeddingInput, records::Wedding,
                              records::FileIndexEntry, records::AppSettings>;

// Decodes one parameter, or answers the frame's rejection text for it.
[[nodiscard]] Result<ArgValue> decode_param(std::string_view command, const Param& param,
                                            const Arguments& args);

}  // namespace velmora::commands
