#include "mail/mailbox.hpp"

#include <fmt/format.h>

#include "core/utf8.hpp"

namespace velmora::mail {

namespace {

bool is_atext(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

bool is_dot_atom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  char previous = 0;
  for (char c : s) {
    if (c == '.') {
      if (previous == '.') return false;
    } else if (!is_atext(c)) {
      return false;
    }
    previous = c;
  }
  return true;
}

bool is_domain(std::string_view d) {
  if (d.size() >= 2 && d.front() == '[' && d.back() == ']') {
    for (char c : d.substr(1, d.size() - 2))
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
            c == '.' || c == ':'))
        return false;
    return d.size() > 2;
  }
  if (d.empty() || d.size() > 253) return false;
  std::size_t label = 0;
  for (std::size_t i = 0; i <= d.size(); ++i) {
    const bool end = i == d.size() || d[i] == '.';
    if (end) {
      if (label == 0 || label > 63 || d[i - 1] == '-' || d[i - label] == '-') return false;
      label = 0;
      continue;
    }
    const char c = d[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
      return false;
    ++label;
  }
  return true;
}

std::expected<std::string, std::string> parse_address(std::string_view a) {
  const auto at = a.rfind('@');
  if (at == std::string_view::npos) return std::unexpected(fmt::format("«{}» adresinde @ yok", a));
  const auto local = a.substr(0, at);
  const auto domain = a.substr(at + 1);
  if (local.empty() || local.size() > 64 || !is_dot_atom(local))
    return std::unexpected(fmt::format("«{}» adresinin @ öncesi geçersiz", a));
  if (!is_domain(domain))
    return std::unexpected(fmt::format("«{}» adresinin alan adı geçersiz", a));
  return std::string(a);
}

// The display name without its quotes and escapes; a name that is neither plain text nor
// one well-formed quoted string is refused.
std::expected<std::string, std::string> parse_display_name(std::string_view n) {
  if (n.empty() || n.front() != '"') {
    for (char c : n)
      if (c == '"' || c == '<' || c == '>' || c == '\\')
        return std::unexpected(std::string("görünen ad geçersiz karakter içeriyor"));
    return std::string(n);
  }
  std::string out;
  for (std::size_t i = 1; i < n.size(); ++i) {
    const char c = n[i];
    if (c == '\\' && i + 1 < n.size()) {
      out += n[++i];
    } else if (c == '"') {
      if (i + 1 != n.size())
        return std::unexpected(std::string("görünen adın tırnakları hatalı"));
      return out;
    } else {
      out += c;
    }
  }
  return std::unexpected(std::string("görünen adın tırnağı kapanmamış"));
}

}  // namespace

bool is_multiple_or_unsafe(std::string_view text) {
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n' || c == '\0') return true;
    if (c == '\\' && quoted) {
      ++i;
      continue;
    }
    if (c == '"') quoted = !quoted;
    if (!quoted && (c == ',' || c == ';' || c == ':')) return true;
  }
  return false;
}

std::expected<Mailbox, std::string> parse_mailbox(std::string_view text) {
  if (is_multiple_or_unsafe(text))
    return std::unexpected(std::string("tek bir e-posta adresi olmalı"));
  const std::string_view s = trim_white_space(text);
  if (s.empty()) return std::unexpected(std::string("adres boş"));
  Mailbox box;
  std::string_view address = s;
  if (s.back() == '>') {
    const auto open = s.rfind('<');
    if (open == std::string_view::npos)
      return std::unexpected(fmt::format("«{}» adresinde < eksik", s));
    auto name = parse_display_name(trim_white_space(s.substr(0, open)));
    if (!name) return std::unexpected(name.error());
    box.display_name = std::move(*name);
    address = trim_white_space(s.substr(open + 1, s.size() - open - 2));
  }
  auto parsed = parse_address(address);
  if (!parsed) return std::unexpected(parsed.error());
  box.address = std::move(*parsed);
  return box;
}

}  // namespace velmora::mail
