// The record rules: how every record that crosses a boundary of the program (command
// arguments and results, the tunnel-status event, files, outside services' documents)
// is written as JSON and read back, with the one set of failure messages.
//
// Writing
//   JsonWriter            streaming writer, compact or pretty (2 spaces), our escape and
//                         float rules; texts that are not valid UTF-8 get U+FFFD, so
//                         writing never fails and never emits invalid JSON.
//   write_json(v)         writes an nlohmann json / ordered_json value with those rules
//                         (json keeps its keys in ascending byte order: the form of
//                         objects assembled key by key, such as the contact file).
//   to_json(v)            writes a record, a list, an optional or a scalar by its type.
//
// Records
//   A record is a plain struct with a key table found by ADL:
//     constexpr auto record_form(std::type_identity<Wedding>) {
//       return form<Wedding>("Wedding", field("id", &Wedding::id), ...);
//     }
//   The table's order is the writing order and the order of the array form. A member
//   of type std::optional<...> is optional (null or missing = absent); every other
//   member is required. C++ types map to value types: std::string = text,
//   std::int64_t = i64, std::uint64_t/uint32_t/uint16_t = u64/u32/u16, bool, double =
//   f64, std::vector<T> = list, a struct with a record_form = nested record,
//   std::nullopt_t = always null (write-only).
//
// Reading
//   from_json<T>(const Json&)      an already-parsed value (command arguments): object
//                                  keys are met in ascending byte order, each once; no
//                                  position in messages.
//   from_json_text<T>(text, cap)   JSON text (files, answers of outside services): keys
//                                  are met in document order, a known key given twice
//                                  fails, every message ends " at line L column C" (where
//                                  the offending value, key or object ends; lines from 1,
//                                  the column counts the bytes of the line read so far).
//   parse_json(text)               text to a parsed value (the command bridge), with
//                                  the nesting limit; a key given twice keeps its last
//                                  value.
//   parse_document / read_document the two steps of from_json_text, for readers that
//                                  treat parts of one document on their own.
//   Both sources refuse nesting deeper than 128 arrays/objects; texts with invalid
//   UTF-8 are repaired with U+FFFD. Messages are exactly:
//     missing field `<key>`            duplicate field `<key>`
//     invalid type: <found>, expected <expected>
//     invalid value: integer `<n>`, expected <expected>
//     invalid length <n>, expected struct <Name> with <N> elements | fewer elements in array
//     trailing characters
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace velmora::records {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

enum class Layout { compact, pretty };

// ---------------------------------------------------------------------------------------
// Writing

// Appends `text` as a JSON string: quote and backslash escaped, \b \t \n \f \r, other
// control characters as \u00xx (lower-case hex), everything else unchanged in UTF-8;
// invalid UTF-8 becomes U+FFFD.
void append_json_string(std::string& out, std::string_view text);

// The float form: shortest text that reads back to the same double, always with a
// fraction or an exponent (55 -> "55.0", 1e16 -> "1e16", 1e-5 -> "0.00001"); NaN and
// the infinities give "null".
std::string format_float(double value);

class JsonWriter {
 public:
  explicit JsonWriter(Layout layout = Layout::compact) : layout_(layout) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view name);
  // A key that needs no escape (the keys of the record tables): written as it is.
  void plain_key(std::string_view name) {
    before_value();
    out_ += '"';
    out_ += name;
    out_ += layout_ == Layout::pretty ? "\": " : "\":";
    after_key_ = true;
  }

  void null() { raw("null"); }
  void boolean(bool value) { raw(value ? "true" : "false"); }
  template <std::integral I>
    requires(!std::is_same_v<I, bool>)
  void integer(I value) {
    before_value();
    const fmt::format_int digits(value);
    out_.append(digits.data(), digits.size());
  }
  void number(double value);
  void string(std::string_view value) {
    before_value();
    append_json_string(out_, value);
  }

  std::size_t size() const { return out_.size(); }
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void raw(std::string_view token) {
    before_value();
    out_ += token;
  }
  void new_line();

  Layout layout_;
  std::string out_;
  std::vector<bool> empty_;  // one entry per open container: no member written yet
  bool after_key_ = false;
};

template <class BasicJson>
void write_json_value(JsonWriter& writer, const BasicJson& value) {
  using T = nlohmann::detail::value_t;
  switch (value.type()) {
    case T::object:
      writer.begin_object();
      for (auto it = value.begin(); it != value.end(); ++it) {
        writer.key(it.key());
        write_json_value(writer, it.value());
      }
      writer.end_object();
      break;
    case T::array:
      writer.begin_array();
      for (const auto& item : value) write_json_value(writer, item);
      writer.end_array();
      break;
    case T::string: writer.string(value.template get_ref<const std::string&>()); break;
    case T::boolean: writer.boolean(value.template get<bool>()); break;
    case T::number_integer: writer.integer(value.template get<std::int64_t>()); break;
    case T::number_unsigned: writer.integer(value.template get<std::uint64_t>()); break;
    case T::number_float: writer.number(value.template get<double>()); break;
    default: writer.null(); break;  // null, binary, discarded
  }
}

// Writes an nlohmann value (json or ordered_json) by the record rules.
template <class BasicJson>
std::string write_json(const BasicJson& value, Layout layout = Layout::compact) {
  JsonWriter writer(layout);
  write_json_value(writer, value);
  return writer.take();
}

// ---------------------------------------------------------------------------------------
// Key tables

template <class T>
inline constexpr bool is_optional_v = false;
template <class T>
inline constexpr bool is_optional_v<std::optional<T>> = true;

template <class T>
inline constexpr bool is_vector_v = false;
template <class T>
inline constexpr bool is_vector_v<std::vector<T>> = true;

template <class Record, class Member>
struct Field {
  std::string_view key;
  Member Record::*member;
};

template <class Record, class... Members>
struct Form {
  std::string_view name;
  std::tuple<Field<Record, Members>...> fields;
  static constexpr std::size_t size = sizeof...(Members);
  // Which keys are required: every one whose member is not a std::optional.
  static constexpr std::array<bool, size> required{!is_optional_v<Members>...};

  constexpr std::array<std::string_view, size> keys() const {
    return std::apply([](const auto&... f) { return std::array<std::string_view, size>{f.key...}; }, fields);
  }
};

// Keys of a table are written without escaping, so they must not need any.
template <class Record, class Member>
consteval Field<Record, Member> field(std::string_view key, Member Record::*member) {
  for (const char c : key)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80 || c == '"' || c == '\\')
      throw "a record key must be plain ASCII";
  return {key, member};
}

template <class Record, class... Members>
constexpr Form<Record, Members...> form(std::string_view name, Field<Record, Members>... fields) {
  static_assert(sizeof...(Members) <= 64, "a record holds at most 64 keys");
  return {name, {fields...}};
}

template <class T>
concept Record = requires { record_form(std::type_identity<T>{}); };

// ---------------------------------------------------------------------------------------
// Writing records

template <class T>
void write_value(JsonWriter& writer, const T& value) {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    writer.string(value);
  } else if constexpr (std::is_same_v<T, std::nullopt_t>) {
    writer.null();
  } else if constexpr (is_optional_v<T>) {
    if (value) {
      write_value(writer, *value);
    } else {
      writer.null();
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    writer.boolean(value);
  } else if constexpr (std::is_integral_v<T>) {
    writer.integer(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    writer.number(value);
  } else if constexpr (is_vector_v<T>) {
    writer.begin_array();
    const std::size_t start = writer.size();
    for (std::size_t i = 0; i < value.size(); ++i) {
      write_value(writer, value[i]);
      // Long lists: make room for all elements at the size of the first one, once.
      if (i == 0 && value.size() > 16) writer.reserve(start + (writer.size() - start + 1) * value.size() * 9 / 8);
    }
    writer.end_array();
  } else {
    static_assert(Record<T>, "no JSON form for this type");
    constexpr auto table = record_form(std::type_identity<T>{});
    writer.begin_object();
    std::apply(
        [&](const auto&... f) { ((writer.plain_key(f.key), write_value(writer, value.*(f.member))), ...); },
        table.fields);
    writer.end_object();
  }
}

template <class T>
std::string to_json(const T& value, Layout layout = Layout::compact) {
  JsonWriter writer(layout);
  write_value(writer, value);
  return writer.take();
}

// ---------------------------------------------------------------------------------------
// Documents: JSON text parsed with the byte offset at which each value ends.

struct DocMember;

struct DocNode {
  enum class Kind : std::uint8_t { null, boolean, signed_integer, unsigned_integer, floating, string, array, object };
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t signed_value = 0;
  std::uint64_t unsigned_value = 0;
  double float_value = 0;
  std::string text;
  std::vector<DocNode> items;      // array elements
  std::vector<DocMember> members;  // object members in document order, repeated keys kept
  std::size_t end = 0;             // byte offset just past the value
};

struct DocMember {
  std::string key;
  std::size_t key_end = 0;  // byte offset just past the key
  DocNode value;
};

// A parsed document. It borrows the text (for line and column in messages): keep the
// text alive while reading from the document.
struct Document {
  DocNode root;
  std::string_view text;
};

inline constexpr std::size_t kNoSizeLimit = std::numeric_limits<std::size_t>::max();
inline constexpr int kMaxNesting = 128;

// Parses JSON text into a document. Fails on a text longer than `max_bytes` (Turkish
// message), on invalid JSON (the reader's message and position), on nesting deeper
// than 128.
Result<Document> parse_document(std::string_view text, std::size_t max_bytes = kNoSizeLimit);

// Parses JSON text into a parsed value (as the command bridge receives arguments).
Result<Json> parse_json(std::string_view text);

// ---------------------------------------------------------------------------------------
// Reading: the machinery behind from_json and read_document.

// A failed read: its message and, for a document, the byte offset where reading stopped.
struct ReadFailure {
  std::string message;
  std::size_t offset = std::string_view::npos;
};

namespace detail {

using Kind = DocNode::Kind;

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence", "map".
std::string found_text(Kind kind, bool boolean, std::int64_t signed_value, std::uint64_t unsigned_value,
                       double float_value, std::string_view text);
std::string short_array_expected(std::string_view name, std::size_t size);
std::string with_position(std::string_view message, std::string_view text, std::size_t offset);

template <class Node>
struct Access;

template <>
struct Access<DocNode> {
  static constexpr bool from_text = true;
  static Kind kind(const DocNode& n) { return n.kind; }
  static bool boolean(const DocNode& n) { return n.boolean; }
  static std::int64_t signed_value(const DocNode& n) { return n.signed_value; }
  static std::uint64_t unsigned_value(const DocNode& n) { return n.unsigned_value; }
  static double float_value(const DocNode& n) { return n.float_value; }
  static const std::string& text(const DocNode& n) { return n.text; }
  static std::size_t size(const DocNode& n) { return n.items.size(); }
  static const DocNode& item(const DocNode& n, std::size_t i) { return n.items[i]; }
  static std::size_t end(const DocNode& n) { return n.end; }
  template <class F>
  static bool each_member(const DocNode& n, F&& f) {
    for (const auto& m : n.members)
      if (!f(std::string_view(m.key), m.key_end, m.value)) return false;
    return true;
  }
};

template <>
struct Access<Json> {
  static constexpr bool from_text = false;
  static Kind kind(const Json& v) {
    switch (v.type()) {
      case Json::value_t::boolean: return Kind::boolean;
      case Json::value_t::number_integer: return Kind::signed_integer;
      case Json::value_t::number_unsigned: return Kind::unsigned_integer;
      case Json::value_t::number_float: return Kind::floating;
      case Json::value_t::string: return Kind::string;
      case Json::value_t::array: return Kind::array;
      case Json::value_t::object: return Kind::object;
      default: return Kind::null;
    }
  }
  static bool boolean(const Json& v) { return v.get<bool>(); }
  static std::int64_t signed_value(const Json& v) { return v.get<std::int64_t>(); }
  static std::uint64_t unsigned_value(const Json& v) { return v.get<std::uint64_t>(); }
  static double float_value(const Json& v) { return v.get<double>(); }
  static const std::string& text(const Json& v) { return v.get_ref<const std::string&>(); }
  static std::size_t size(const Json& v) { return v.size(); }
  static const Json& item(const Json& v, std::size_t i) { return v[i]; }
  static std::size_t end(const Json&) { return std::string_view::npos; }
  template <class F>
  static bool each_member(const Json& v, F&& f) {
    for (auto it = v.begin(); it != v.end(); ++it)
      if (!f(std::string_view(it.key()), std::string_view::npos, it.value())) return false;
    return true;
  }
};

template <class Node>
std::string found(const Node& n) {
  using A = Access<Node>;
  const Kind k = A::kind(n);
  return found_text(k, k == Kind::boolean && A::boolean(n), k == Kind::signed_integer ? A::signed_value(n) : 0,
                    k == Kind::unsigned_integer ? A::unsigned_value(n) : 0,
                    k == Kind::floating ? A::float_value(n) : 0, k == Kind::string ? A::text(n) : std::string());
}

template <class Node>
bool fail_at(const Node& n, std::string message, ReadFailure& failure) {
  failure = {std::move(message), Access<Node>::end(n)};
  return false;
}

template <class Node>
bool invalid_type(const Node& n, std::string_view expected, ReadFailure& failure) {
  return fail_at(n, fmt::format("invalid type: {}, expected {}", found(n), expected), failure);
}

template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<I, std::int64_t>) return "i64";
  else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
  else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
  else static_assert(sizeof(I) == 0, "no JSON form for this integer type");
}

template <class I, class Node>
bool read_integer(const Node& n, I& out, ReadFailure& failure) {
  using A = Access<Node>;
  constexpr auto name = integer_name<I>();
  switch (A::kind(n)) {
    case Kind::unsigned_integer: {
      const std::uint64_t u = A::unsigned_value(n);
      if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
        return fail_at(n, fmt::format("invalid value: integer `{}`, expected {}", u, name), failure);
      out = static_cast<I>(u);
      return true;
    }
    case Kind::signed_integer: {
      const std::int64_t s = A::signed_value(n);
      const bool fits = std::is_signed_v<I> ? s >= static_cast<std::int64_t>(std::numeric_limits<I>::min())
                                            : s >= 0 && static_cast<std::uint64_t>(s) <=
                                                            static_cast<std::uint64_t>(std::numeric_limits<I>::max());
      if (!fits) return fail_at(n, fmt::format("invalid value: integer `{}`, expected {}", s, name), failure);
      out = static_cast<I>(s);
      return true;
    }
    default: return invalid_type(n, name, failure);
  }
}

template <class T, class Node>
bool read(const Node& n, T& out, ReadFailure& failure);

// Calls f(field) for the field at `index` of the table.
template <class FormT, class F>
bool visit_field(const FormT& table, std::size_t index, F&& f) {
  return std::apply(
      [&](const auto&... fld) {
        std::size_t i = 0;
        bool ok = true;
        ((i++ == index ? (ok = f(fld), 0) : 0), ...);
        return ok;
      },
      table.fields);
}

template <class T, class Node>
bool read_record(const Node& n, T& out, ReadFailure& failure) {
  using A = Access<Node>;
  constexpr auto table = record_form(std::type_identity<T>{});
  constexpr std::size_t count = decltype(table)::size;
  const auto read_field = [&](const Node& value) {
    return [&](const auto& fld) { return read(value, out.*(fld.member), failure); };
  };

  if (A::kind(n) == Kind::object) {
    constexpr auto keys = table.keys();
    std::uint64_t met = 0;  // bit i: key i was met
    const bool ok = A::each_member(n, [&](std::string_view key, std::size_t key_end, const Node& value) {
      std::size_t index = 0;
      while (index < count && keys[index] != key) ++index;
      if (index == count) return true;  // not a key of the record: ignored with its value
      const std::uint64_t bit = std::uint64_t{1} << index;
      if (met & bit) {
        failure = {fmt::format("duplicate field `{}`", key), key_end};
        return false;
      }
      met |= bit;
      return visit_field(table, index, read_field(value));
    });
    if (!ok) return false;
    for (std::size_t i = 0; i < count; ++i)
      if (table.required[i] && !(met & (std::uint64_t{1} << i)))
        return fail_at(n, fmt::format("missing field `{}`", keys[i]), failure);
    return true;
  }

  if (A::kind(n) == Kind::array) {
    const std::size_t size = A::size(n);
    for (std::size_t i = 0; i < count; ++i) {
      if (i >= size)
        return fail_at(n, fmt::format("invalid length {}, expected {}", size, short_array_expected(table.name, count)),
                       failure);
      if (!visit_field(table, i, read_field(A::item(n, i)))) return false;
    }
    if (size > count) {
      if constexpr (A::from_text) return fail_at(A::item(n, count - 1), "trailing characters", failure);
      return fail_at(n, fmt::format("invalid length {}, expected fewer elements in array", size), failure);
    }
    return true;
  }

  return invalid_type(n, fmt::format("struct {}", table.name), failure);
}

template <class T, class Node>
bool read(const Node& n, T& out, ReadFailure& failure) {
  using A = Access<Node>;
  if constexpr (std::is_same_v<T, const Node*>) {  // any value, kept for a later read of its own
    out = &n;
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (A::kind(n) != Kind::string) return invalid_type(n, "a string", failure);
    out = A::text(n);
    return true;
  } else if constexpr (is_optional_v<T>) {
    if (A::kind(n) == Kind::null) {
      out.reset();
      return true;
    }
    return read(n, out.emplace(), failure);
  } else if constexpr (std::is_same_v<T, bool>) {
    if (A::kind(n) != Kind::boolean) return invalid_type(n, "a boolean", failure);
    out = A::boolean(n);
    return true;
  } else if constexpr (std::is_integral_v<T>) {
    return read_integer(n, out, failure);
  } else if constexpr (std::is_same_v<T, double>) {
    switch (A::kind(n)) {
      case Kind::floating: out = A::float_value(n); return true;
      case Kind::signed_integer: out = static_cast<double>(A::signed_value(n)); return true;
      case Kind::unsigned_integer: out = static_cast<double>(A::unsigned_value(n)); return true;
      default: return invalid_type(n, "f64", failure);
    }
  } else if constexpr (is_vector_v<T>) {
    if (A::kind(n) != Kind::array) return invalid_type(n, "a sequence", failure);
    T items(A::size(n));
    for (std::size_t i = 0; i < items.size(); ++i)
      if (!read(A::item(n, i), items[i], failure)) return false;
    out = std::move(items);
    return true;
  } else {
    static_assert(Record<T>, "no JSON form for this type");
    return read_record(n, out, failure);
  }
}

}  // namespace detail

// Reads a value of type T (record, list, optional, scalar) from an already-parsed value.
template <class T>
Result<T> from_json(const Json& value) {
  T out{};
  ReadFailure failure;
  if (!detail::read(value, out, failure)) return fail(std::move(failure.message));
  return out;
}

// Reads a value of type T from one node of a parsed document; messages carry the position.
template <class T>
Result<T> read_document(const Document& document, const DocNode& node) {
  T out{};
  ReadFailure failure;
  if (!detail::read(node, out, failure))
    return fail(detail::with_position(failure.message, document.text, failure.offset));
  return out;
}

template <class T>
Result<T> read_document(const Document& document) {
  return read_document<T>(document, document.root);
}

// Reads a value of type T from JSON text of at most `max_bytes` bytes.
template <class T>
Result<T> from_json_text(std::string_view text, std::size_t max_bytes = kNoSizeLimit) {
  auto document = parse_document(text, max_bytes);
  if (!document) return std::unexpected(std::move(document.error()));
  return read_document<T>(*document);
}

// The member `key` of an object, or null when `value` is not an object or lacks the key
// (for command arguments: a non-object arguments value makes every key absent).
inline const Json* find_member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

}  // namespace velmora::records
