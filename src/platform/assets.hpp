// The front end's files, carried inside the program: the build turns ui/dist (or, before
// the front end exists, a small built-in page) into a generated source, and both hosts
// serve the files from here. Nothing is read from beside the binary.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// Gives the maker's service addresses, in order, when the page is served.
using ServiceSource = std::function<std::vector<std::string>()>;

// The origins ("scheme://host[:port]") of the maker's service addresses that the page may
// reach (the feedback requests); an address of any other form is left out.
[[nodiscard]] std::vector<std::string> service_origins(std::span<const std::string> addresses);

// The page's content security policy: our own scripts only (no inline code, no eval, no
// remote scripts), no frames, no plugins, pictures also from the local-file scheme, and
// connections to ourselves and to the origins of `service_addresses` only.
[[nodiscard]] std::string content_security_policy(std::span<const std::string> service_addresses = {});

// index.html as a host serves it: the policy as a meta tag at the top of <head>; when
// `bridge_token` is not empty, the HTTP bridge's token as
// <meta name="velmora-bridge-token" content="...">; the maker's service addresses, in
// order, as <meta name="velmora-service" content="a b">. With `dark`, the root element gets
// the class "dark" at once, so that the boot screen is drawn in the dark theme's colours.
[[nodiscard]] std::string prepare_index_html(std::string_view html, std::string_view bridge_token,
                                             std::span<const std::string> service_addresses = {},
                                             bool dark = false);

}  // namespace velmora::platform
