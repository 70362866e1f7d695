#include "commands/params.hpp"

#include <fmt/format.h>

#include "records/json.hpp"

namespace velmora::commands {

namespace {

std::string rejection(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// A present value read by the record rules; an absent one gives T's empty value when T is
// optional (absent and null are alike for the optional kinds).
template <class T>
Result<ArgValue> read_as(const records::Json* value) {
  if (value == nullptr) return ArgValue{T{}};
  auto read = records::from_json<T>(*value);
  if (!read) return std::unexpected(std::move(read.error()));
  return ArgValue{std::move(*read)};
}

constexpr bool is_required(Kind kind) {
  return kind != Kind::optional_text && kind != Kind::optional_text_list &&
         kind != Kind::optional_integer;
}

}  // namespace

Result<ArgValue> decode_param(std::string_view command, const Param& param,
                              const Arguments& args) {
  if (std::holds_alternative<BytesPayload>(args)) {
    return fail(rejection(command, param.key,
                          fmt::format("command {} expected a value for key {} but the IPC call "
                                      "used a bytes payload",
                                      command, param.key)));
  }
  const records::Json* value = records::find_member(std::get<records::Json>(args), param.key);
  if (value == nullptr && is_required(param.kind)) {
    return fail(rejection(command, param.key,
                          fmt::format("command {} missing required key {}", command, param.key)));
  }
  Result<ArgValue> decoded = [&] {
    switch (param.kind) {
      case Kind::text: return read_as<std::string>(value);
      case Kind::optional_text: return read_as<std::optional<std::string>>(value);
      case Kind::optional_text_list:
        return read_as<std::optional<std::vector<std::string>>>(value);
      case Kind::optional_integer: return read_as<std::optional<std::int64_t>>(value);
      case Kind::create_wedding_input: return read_as<records::CreateWeddingInput>(value);
      case Kind::wedding: return read_as<records::Wedding>(value);
      case Kind::file_index_entry: return read_as<records::FileIndexEntry>(value);
      case Kind::app_settings: return read_as<records::AppSettings>(value);
    }
    return Result<ArgValue>(fail("unknown parameter kind"));
  }();
  if (!decoded) return fail(rejection(command, param.key, decoded.error().message));
  return decoded;
}

}  // namespace velmora::commands
