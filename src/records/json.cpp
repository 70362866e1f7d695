#include "records/json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <rapidjson/error/error.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include "core/utf8.hpp"

namespace velmora::records {

namespace {

std::string text_from(const char* data, std::size_t size) {
  const std::string_view s(data, size);
  return is_valid_utf8(s) ? std::string(s) : repair_utf8(s);
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence of a non-ASCII lead byte at `p`, or 0 when
// it is ill-formed; `bad` then holds the length of its maximal ill-formed prefix.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end, std::size_t& bad) {
  const unsigned char lead = *p;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const bool ok = p + i < end && p[i] >= (i == 1 ? low : 0x80) && p[i] <= (i == 1 ? high : 0xBF);
    if (!ok) {
      bad = i;
      return 0;
    }
  }
  return length;
}

// What a byte needs inside a JSON string: 0 nothing, 1 an escape, 2 a UTF-8 check.
constexpr std::array<unsigned char, 256> kByteClass = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 1;
  table['"'] = table['\\'] = 1;
  for (int c = 0x80; c < 0x100; ++c) table[c] = 2;
  return table;
}();

}  // namespace

// One pass: runs that need nothing are copied whole, escapes and U+FFFD go in between.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  const auto* run = p;
  const auto flush = [&] { out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)); };
  out += '"';
  while (p < end) {
    const unsigned char c = *p;
    const unsigned char kind = kByteClass[c];
    if (kind == 0) {
      ++p;
      continue;
    }
    if (kind == 2) {
      std::size_t bad = 0;
      if (const std::size_t n = utf8_sequence(p, end, bad)) {
        p += n;
        continue;
      }
      flush();
      out += kReplacement;
      p += bad;
      run = p;
      continue;
    }
    flush();
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
      }
    }
    run = ++p;
  }
  flush();
  out += '"';
}


std::string format_float(double value) {
  if (!std::isfinite(value)) return "null";
  // The shortest round-trip digits in scientific form, for example "1.234e+33".
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  std::string_view exponent_text = sci.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  std::string out;
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits += c;
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;  // digits before the decimal point
  if (length <= point && point <= 16) {  // 1234e7 -> 12340000000.0
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (0 < point && point <= 16) {  // 1234e-2 -> 12.34
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point));
  } else if (-5 < point && point <= 0) {  // 1234e-6 -> 0.001234
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {  // 1e30, 1.234e33
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// JsonWriter

void JsonWriter::new_line() {
  out_ += '\n';
  out_.append(2 * empty_.size(), ' ');
}

void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (empty_.empty()) return;  // the top-level value
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  if (layout_ == Layout::pretty) new_line();
}

void JsonWriter::key(std::string_view name) {
  before_value();
  append_json_string(out_, name);
  out_ += layout_ == Layout::pretty ? ": " : ":";
  after_key_ = true;
}

void JsonWriter::open(char bracket) {
  before_value();
  out_ += bracket;
  empty_.push_back(true);
}

void JsonWriter::close(char bracket) {
  const bool empty = empty_.back();
  empty_.pop_back();
  if (layout_ == Layout::pretty && !empty) new_line();
  out_ += bracket;
}

void JsonWriter::number(double value) {
  before_value();
  out_ += format_float(value);
}

// ---------------------------------------------------------------------------------------
// Parsing

namespace {

// Builds a DocNode tree from RapidJSON's SAX events, noting where each value ends.
class DocumentBuilder {
 public:
  explicit DocumentBuilder(const rapidjson::MemoryStream& stream) : stream_(stream) {}

  bool Null() { return add(DocNode{}); }
  bool Bool(bool b) {
    DocNode n;
    n.kind = DocNode::Kind::boolean;
    n.boolean = b;
    return add(std::move(n));
  }
  bool Int(int i) { return Int64(i); }
  bool Uint(unsigned u) { return Uint64(u); }
  bool Int64(std::int64_t i) {
    if (i >= 0) return Uint64(static_cast<std::uint64_t>(i));
    DocNode n;
    n.kind = DocNode::Kind::signed_integer;
    n.signed_value = i;
    return add(std::move(n));
  }
  bool Uint64(std::uint64_t u) {
    DocNode n;
    n.kind = DocNode::Kind::unsigned_integer;
    n.unsigned_value = u;
    return add(std::move(n));
  }
  bool Double(double d) {
    DocNode n;
    n.kind = DocNode::Kind::floating;
    n.float_value = d;
    return add(std::move(n));
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // not requested
  bool String(const char* s, rapidjson::SizeType length, bool) {
    DocNode n;
    n.kind = DocNode::Kind::string;
    n.text = text_from(s, length);
    return add(std::move(n));
  }
  bool Key(const char* s, rapidjson::SizeType length, bool) {
    key_ = text_from(s, length);
    key_end_ = stream_.Tell();
    return true;
  }
  bool StartObject() { return open(DocNode::Kind::object); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(DocNode::Kind::array); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  bool too_deep() const { return too_deep_; }
  DocNode take_root() { return std::move(root_); }

 private:
  // Places a finished scalar or a new container in its parent; returns where it lives.
  DocNode* place(DocNode&& node) {
    if (open_.empty()) {
      root_ = std::move(node);
      return &root_;
    }
    DocNode& parent = *open_.back();
    if (parent.kind == DocNode::Kind::array) {
      parent.items.push_back(std::move(node));
      return &parent.items.back();
    }
    parent.members.push_back(DocMember{std::move(key_), key_end_, std::move(node)});
    return &parent.members.back().value;
  }
  bool add(DocNode&& node) {
    node.end = stream_.Tell();
    place(std::move(node));
    return true;
  }
  bool open(DocNode::Kind kind) {
    if (open_.size() >= static_cast<std::size_t>(kMaxNesting)) {
      too_deep_ = true;
      return false;
    }
    DocNode node;
    node.kind = kind;
    // Only the innermost open container grows, so pointers to the open ones stay valid.
    open_.push_back(place(std::move(node)));
    return true;
  }
  bool close() {
    open_.back()->end = stream_.Tell();
    open_.pop_back();
    return true;
  }

  const rapidjson::MemoryStream& stream_;
  DocNode root_;
  std::vector<DocNode*> open_;
  std::string key_;
  std::size_t key_end_ = 0;
  bool too_deep_ = false;
};

std::string_view syntax_message(rapidjson::ParseErrorCode code) {
  switch (code) {
    case rapidjson::kParseErrorDocumentEmpty: return "EOF while parsing a value";
    case rapidjson::kParseErrorDocumentRootNotSingular: return "trailing characters";
    case rapidjson::kParseErrorValueInvalid: return "expected value";
    case rapidjson::kParseErrorObjectMissName: return "key must be a string";
    case rapidjson::kParseErrorObjectMissColon: return "expected `:`";
    case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket: return "expected `,` or `}`";
    case rapidjson::kParseErrorArrayMissCommaOrSquareBracket: return "expected `,` or `]`";
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex: return "invalid escape";
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid: return "lone surrogate in hex escape";
    case rapidjson::kParseErrorStringEscapeInvalid: return "invalid escape or control character in string";
    case rapidjson::kParseErrorStringMissQuotationMark: return "EOF while parsing a string";
    case rapidjson::kParseErrorStringInvalidEncoding: return "invalid unicode in string";
    case rapidjson::kParseErrorNumberTooBig: return "number out of range";
    case rapidjson::kParseErrorNumberMissFraction:
    case rapidjson::kParseErrorNumberMissExponent: return "invalid number";
    default: return "invalid JSON";
  }
}

Json to_parsed(DocNode&& node) {
  switch (node.kind) {
    case DocNode::Kind::null: return nullptr;
    case DocNode::Kind::boolean: return node.boolean;
    case DocNode::Kind::signed_integer: return node.signed_value;
    case DocNode::Kind::unsigned_integer: return node.unsigned_value;
    case DocNode::Kind::floating: return node.float_value;
    case DocNode::Kind::string: return std::move(node.text);
    case DocNode::Kind::array: {
      Json out = Json::array();
      for (auto& item : node.items) out.push_back(to_parsed(std::move(item)));
      return out;
    }
    case DocNode::Kind::object: {
      Json out = Json::object();
      for (auto& m : node.members) out[std::move(m.key)] = to_parsed(std::move(m.value));  // the last one wins
      return out;
    }
  }
  return nullptr;
}

}  // namespace

Result<Document> parse_document(std::string_view text, std::size_t max_bytes) {
  if (text.size() > max_bytes)
    return fail(fmt::format("JSON belgesi çok büyük (sınır {} bayt)", max_bytes));
  rapidjson::MemoryStream stream(text.data(), text.size());
  DocumentBuilder builder(stream);
  rapidjson::Reader reader;
  const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseFullPrecisionFlag>(stream, builder);
  if (result.IsError()) {
    if (builder.too_deep())  // RapidJSON stopped just past the bracket that went too deep
      return fail(detail::with_position("recursion limit exceeded", text, result.Offset()));
    // RapidJSON points at the offending character; the column counts it as read.
    const std::size_t offset = std::min(result.Offset() + 1, text.size());
    return fail(detail::with_position(syntax_message(result.Code()), text, offset));
  }
  if (stream.Tell() < text.size())  // a NUL byte after the value ended RapidJSON's input early
    return fail(detail::with_position("trailing characters", text, stream.Tell() + 1));
  return Document{builder.take_root(), text};
}

Result<Json> parse_json(std::string_view text) {
  auto document = parse_document(text);
  if (!document) return std::unexpected(std::move(document.error()));
  return to_parsed(std::move(document->root));
}

// ---------------------------------------------------------------------------------------
// Messages

namespace detail {

std::string found_text(Kind kind, bool boolean, std::int64_t signed_value, std::uint64_t unsigned_value,
                       double float_value, std::string_view text) {
  switch (kind) {
    case Kind::null: return "null";
    case Kind::boolean: return boolean ? "boolean `true`" : "boolean `false`";
    case Kind::signed_integer: return fmt::format("integer `{}`", signed_value);
    case Kind::unsigned_integer: return fmt::format("integer `{}`", unsigned_value);
    case Kind::floating: return fmt::format("floating point `{}`", format_float(float_value));
    case Kind::string: {
      std::string out = "string ";
      append_json_string(out, text);
      return out;
    }
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return "null";
}

std::string short_array_expected(std::string_view name, std::size_t size) {
  return fmt::format("struct {} with {} element{}", name, size, size == 1 ? "" : "s");
}

std::string with_position(std::string_view message, std::string_view text, std::size_t offset) {
  if (offset == std::string_view::npos) return std::string(message);
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_break = before.rfind('\n');
  const std::size_t column = last_break == std::string_view::npos ? offset : offset - last_break - 1;
  return fmt::format("{} at line {} column {}", message, line, column);
}

}  // namespace detail

}  // namespace velmora::records
