#include "commands/params.hpp"

#include <fmt/format.h>

#include <limits>

namespace velmora::commands {

namespace {

using nlohmann::json;

// The reader's name for a JSON value met where another was expected.
std::string found_text(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_float: {
      std::string s = fmt::format("{}", v.get<double>());
      if (s.find_first_of(".en") == std::string::npos) s += ".0";
      return fmt::format("floating point `{}`", s);
    }
    case json::value_t::string: {
      std::string out = "string \"";
      for (char c : v.get_ref<const std::string&>()) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      return out + "\"";
    }
    case json::value_t::array: return "sequence";
    default: return "map";
  }
}

std::string invalid_type(const json& v, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found_text(v), expected);
}

std::string rejection(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

Result<ArgValue> decode_text(const json* v) {
  if (!v->is_string()) return fail(invalid_type(*v, "a string"));
  return ArgValue{v->get<std::string>()};
}

Result<ArgValue> decode_optional_text(const json* v) {
  if (v == nullptr || v->is_null()) return ArgValue{std::optional<std::string>()};
  if (!v->is_string()) return fail(invalid_type(*v, "a string"));
  return ArgValue{std::optional<std::string>(v->get<std::string>())};
}

Result<ArgValue> decode_optional_text_list(const json* v) {
  using List = std::optional<std::vector<std::string>>;
  if (v == nullptr || v->is_null()) return ArgValue{List()};
  if (!v->is_array()) return fail(invalid_type(*v, "a sequence"));
  std::vector<std::string> list;
  list.reserve(v->size());
  for (const json& element : *v) {
    if (!element.is_string()) return fail(invalid_type(element, "a string"));
    list.push_back(element.get<std::string>());
  }
  return ArgValue{List(std::move(list))};
}

Result<ArgValue> decode_optional_integer(const json* v) {
  using Int = std::optional<std::int64_t>;
  if (v == nullptr || v->is_null()) return ArgValue{Int()};
  if (v->is_number_integer() && !v->is_number_unsigned()) return ArgValue{Int(v->get<std::int64_t>())};
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return fail(fmt::format("invalid value: integer `{}`, expected i64", u));
    return ArgValue{Int(static_cast<std::int64_t>(u))};
  }
  return fail(invalid_type(*v, "i64"));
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
  const json& object = std::get<json>(args);
  const json* value = nullptr;
  if (object.is_object()) {
    const auto it = object.find(param.key);
    if (it != object.end()) value = &*it;
  }
  const bool required = param.kind == Kind::text;
  if (value == nullptr && required) {
    return fail(rejection(command, param.key,
                          fmt::format("command {} missing required key {}", command, param.key)));
  }
  Result<ArgValue> decoded = [&]() -> Result<ArgValue> {
    switch (param.kind) {
      case Kind::text: return decode_text(value);
      case Kind::optional_text: return decode_optional_text(value);
      case Kind::optional_text_list: return decode_optional_text_list(value);
      case Kind::optional_integer: return decode_optional_integer(value);
      default: return fail("unsupported parameter kind");
    }
  }();
  if (!decoded) return fail(rejection(command, param.key, decoded.error().message));
  return decoded;
}

}  // namespace velmora::commands
