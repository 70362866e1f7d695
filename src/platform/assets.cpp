#include "platform/assets.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace velmora::platform {

// Defined by the generated source (embedded_assets.cpp in the build folder).
std::span<const Asset> embedded_asset_files();

const Asset* AssetTable::find(std::string_view path) const {
  if (path.empty() || path == "/") path = "/index.html";
  auto it = std::lower_bound(files_.begin(), files_.end(), path,
                             [](const Asset& asset, std::string_view p) { return asset.path < p; });
  return it != files_.end() && it->path == path ? &*it : nullptr;
}

const AssetTable& embedded_assets() {
  static const AssetTable table(embedded_asset_files());
  return table;
}

std::string_view content_security_policy() {
  return "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: blob: velmora-file:; media-src 'self' blob: velmora-file:; "
         "font-src 'self' data:; connect-src 'self'; object-src 'none'; frame-src 'none'; "
         "child-src 'none'; worker-src 'none'; base-uri 'none'; form-action 'none'";
}

namespace {

// Where the tags go: just after the opening <head ...> tag, else at the very start.
size_t head_insert_position(std::string_view html) {
  for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
    std::string_view tag = html.substr(at + 1, 5);
    bool is_head = tag.size() == 5 && (tag[0] == 'h' || tag[0] == 'H') &&
                   (tag[1] == 'e' || tag[1] == 'E') && (tag[2] == 'a' || tag[2] == 'A') &&
                   (tag[3] == 'd' || tag[3] == 'D') && (tag[4] == '>' || tag[4] == ' ');
    if (!is_head) continue;
    size_t end = html.find('>', at);
    return end == std::string_view::npos ? 0 : end + 1;
  }
  return 0;
}

}  // namespace

std::string prepare_index_html(std::string_view html, std::string_view bridge_token, bool dark) {
  std::string tags = fmt::format(R"(<meta http-equiv="Content-Security-Policy" content="{}">)",
                                 content_security_policy());
  // The token is hexadecimal: nothing in it needs escaping.
  if (!bridge_token.empty())
    tags += fmt::format(R"(<meta name="velmora-bridge-token" content="{}">)", bridge_token);
  std::string out(html);
  out.insert(head_insert_position(html), tags);
  if (dark) {
    // "<html" followed by a blank or ">": the class goes right after the name.
    for (size_t at = out.find("<html"); at != std::string::npos; at = out.find("<html", at + 1)) {
      const char next = at + 5 < out.size() ? out[at + 5] : '\0';
      if (next != ' ' && next != '>') continue;
      out.insert(at + 5, " class=\"dark\"");
      break;
    }
  }
  return out;
}

}  // namespace velmora::platform
