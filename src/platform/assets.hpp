// The front end's files, carried inside the program: the build turns ui/dist (or, before
// the front end exists, a small built-in page) into a generated source, and both hosts
// serve the files from here. Nothing is read from beside the binary.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velmora::platform {

struct Asset {
  std::string_view path;  // "/index.html", "/assets/index-ab12cd34.js"
  std::string_view mime;  // "text/html; charset=utf-8"
  std::string_view data;
};

class AssetTable {
 public:
  // `files` sorted by path.
  explicit AssetTable(std::span<const Asset> files) : files_(files) {}
  // The file at `path`; "/" means "/index.html". nullptr when there is none.
  [[nodiscard]] const Asset* find(std::string_view path) const;
  [[nodiscard]] std::span<const Asset> files() const { return files_; }

 private:
  std::span<const Asset> files_;
};

// The files embedded at build time.
[[nodiscard]] const AssetTable& embedded_assets();

// The page's content security policy: our own scripts only (no inline code, no eval, no
// remote scripts), no frames, no plugins, pictures also from the local-file scheme.
[[nodiscard]] std::string_view content_security_policy();

// index.html as a host serves it: the policy as a meta tag at the top of <head>, and,
// when `bridge_token` is not empty, the HTTP bridge's token as
// <meta name="velmora-bridge-token" content="...">. With `dark`, the root element gets the
// class "dark" at once, so that the boot screen is drawn in the dark theme's colours.
[[nodiscard]] std::string prepare_index_html(std::string_view html, std::string_view bridge_token,
                                             bool dark = false);

}  // namespace velmora::platform
