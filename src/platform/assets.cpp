/*
 * Looks up the embedded front-end files and prepares index.html for serving. prepare_index_html
 * builds the security policy from the origins of the service addresses, inserts it with the other
 * meta tags at the top of the head, and marks the root element when the dark theme is wanted.
 * service_origins is the common filter: it feeds the policy and also decides which addresses the
 * page is told about.
 */
#include "platform/assets.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace velmora::platform {

// Defined by the generated source (embedded_assets.cpp in the build folder).
std::span<const Asset> embedded_asset_files();

const Asset* AssetTable::find(std::string_view path) const {
  if (path.empty() || path == "/") path = "/index.html";
  // The binary search relies on the files being sorted by path. It returns the first entry not
  // less than the path, which for an unknown path is a neighbour or the end, so equality is
  // checked afterwards.
  auto it = std::lower_bound(files_.begin(), files_.end(), path,
                             [](const Asset& asset, std::string_view p) { return asset.path < p; });
  return it != files_.end() && it->path == path ? &*it : nullptr;
}

const AssetTable& embedded_assets() {
  // Built on the first call and kept until the program ends, so the returned reference and
  // pointers from find stay valid.
  static const AssetTable table(embedded_asset_files());
  return table;
}

namespace {

// Letters, digits, dots and hyphens for names, the colon for a port, brackets for IPv6. Blanks,
// semicolons and quotes are missing, so a host cannot add a directive to the policy or end the
// attribute it stands in; '@' is missing too, which drops addresses with a user name.
bool origin_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == ':' || c == '[' || c == ']';
}

// The characters of a URL, less the quote and the angle brackets.
bool url_char(char c) {
  return origin_char(c) || std::string_view("-._~/?#@!$&'()*+,;=%").find(c) != std::string_view::npos;
}

}  // namespace

std::vector<std::string> service_origins(std::span<const std::string> addresses) {
  std::vector<std::string> origins;
  for (const std::string& address : addresses) {
    const std::size_t scheme_end = address.find("://");
    if (scheme_end == std::string::npos) continue;
    const std::string_view scheme(address.data(), scheme_end);
    // The comparison is exact, so a scheme in capitals is left out as well.
    if (scheme != "https" && scheme != "http") continue;
    const std::size_t host_start = scheme_end + 3;
    const std::size_t host_end = address.find_first_of("/?#", host_start);
    const std::string_view host = std::string_view(address).substr(
        host_start, host_end == std::string::npos ? std::string::npos : host_end - host_start);
    if (host.empty() || !std::all_of(host.begin(), host.end(), origin_char)) continue;
    std::string origin = fmt::format("{}://{}", scheme, host);
    // Addresses with the same origin yield one entry, at the place of the first.
    if (std::find(origins.begin(), origins.end(), origin) == origins.end()) origins.push_back(std::move(origin));
  }
  return origins;
}

std::string content_security_policy(std::span<const std::string> service_addresses) {
  // With no usable address the page may connect only to its own origin.
  std::string connect = "'self'";
  for (const std::string& origin : service_origins(service_addresses)) connect += " " + origin;
  return fmt::format(
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob: velmora-file:; media-src 'self' blob: velmora-file:; "
      "font-src 'self' data:; connect-src {}; object-src 'none'; frame-src 'none'; "
      "child-src 'none'; worker-src 'none'; base-uri 'none'; form-action 'none'",
      connect);
}

namespace {

// Where the tags go: just after the opening <head ...> tag, else at the very start.
size_t head_insert_position(std::string_view html) {
  for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    // Five characters are needed to tell the head tag from "header", whose fifth letter is an 'e'.
    std::string_view tag = html.substr(at + 1, 5);
    bool is_head = tag.size() == 5 && (tag[0] == 'h' || tag[0] == 'H') &&
                   (tag[1] == 'e' || tag[1] == 'E') && (tag[2] == 'a' || tag[2] == 'A') &&
                   (tag[3] == 'd' || tag[3] == 'D') && (tag[4] == '>' || tag[4] == ' ');
    if (!is_head) continue;
    size_t end = html.find('>', at);
    // A head tag that never closes is treated like a missing one.
    return end == std::string_view::npos ? 0 : end + 1;
  }
  return 0;
}

}  // namespace

std::string prepare_index_html(std::string_view html, std::string_view bridge_token,
                               std::span<const std::string> service_addresses, bool dark) {
  std::string tags = fmt::format(R"(<meta http-equiv="Content-Security-Policy" content="{}">)",
                                 content_security_policy(service_addresses));
  // The token is hexadecimal: nothing in it needs escaping.
  if (!bridge_token.empty())
    tags += fmt::format(R"(<meta name="velmora-bridge-token" content="{}">)", bridge_token);
  // An address goes into the page only with a plain origin and URL characters, "&" escaped.
  std::string services;
  // Addresses are tested one at a time, so two with the same origin both reach the page although
  // the policy names that origin once.
  for (const std::string& address : service_addresses) {
    if (service_origins(std::span(&address, 1)).empty() ||
        !std::all_of(address.begin(), address.end(), url_char))
      continue;
    // A blank can separate the addresses because url_char admits none inside them.
    if (!services.empty()) services += ' ';
    for (char c : address) services += c == '&' ? std::string("&amp;") : std::string(1, c);
  }
  // Written even when no address passed, with empty content.
  tags += fmt::format(R"(<meta name="velmora-service" content="{}">)", services);
  std::string out(html);
  // The policy governs only what follows its tag, so it goes before everything else in the head.
  // The position was found in html and fits out only while the two are equal; adding the 13
  // characters of the dark class first would shift it.
  out.insert(head_insert_position(html), tags);
  if (dark) {
    // "<html" followed by a blank or ">": the class goes right after the name.
    for (size_t at = out.find("<html"); at != std::string::npos; at = out.find("<html", at + 1)) {
      // The next character rules out longer tag names that merely begin with "html"; at the end of
      // the text '\0' matches neither case.
      const char next = at + 5 < out.size() ? out[at + 5] : '\0';
      if (next != ' ' && next != '>') continue;
      // Only the first root tag is changed: html lang="tr" becomes html class="dark" lang="tr".
      out.insert(at + 5, " class=\"dark\"");
      break;
    }
  }
  return out;
}

}  // namespace velmora::platform
