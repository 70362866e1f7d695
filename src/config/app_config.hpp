// The program's fixed configuration for its window shell: identity and package
// information, the one window and the embedded front end it shows, and what the page may
// do besides invoking the program's own commands (one capability: its permissions, the
// links the opener may open and the folders it may reach). All of it is compiled in,
// built once at start-up and never changed while the program runs; the studio's own
// settings live in the settings table, not here.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/assets.hpp"
#include "platform/host.hpp"
#include "platform/host_calls.hpp"
#include "platform/known_folders.hpp"

namespace velmora::config {

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;

  bool operator==(const SemanticVersion&) const = default;
};

// "MAJOR.MINOR.PATCH" with decimal numbers and no leading zeros; nullopt otherwise.
[[nodiscard]] std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// A folder of the opener's scope, worked out from the user's known folders when the
// program starts. The grant covers the folder and everything below it.
struct ScopeFolder {
  enum class Base { downloads, home, documents };
  Base base;
  std::string below;  // relative to `base`; empty: `base` itself

  bool operator==(const ScopeFolder&) const = default;
};

// One permission of the capability and the host calls (docs/bridge.md) it lets the page
// make. A host call that no permission lists is refused.
struct Permission {
  std::string id;  // "opener:allow-open-path"
  std::vector<std::string> host_calls;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;  // the labels of the windows it applies to
  std::vector<Permission> permissions;
  std::vector<std::string> url_patterns;    // links the opener may open: "https://*"
  std::vector<ScopeFolder> opener_folders;  // where open-path and reveal-in-folder reach
};

struct AppConfig {
  std::string product_name;
  std::string version;  // the text get_app_version answers
  SemanticVersion semantic_version;
  std::string identifier;
  std::string package_name;
  std::string package_authors;
  std::string package_description;
  std::string package_short_name;
  platform::WindowConfig window;                 // the one window, "main"
  const platform::AssetTable* assets = nullptr;  // the embedded front end
  Capability capability;
  platform::HostGrants grants;  // the capability resolved for this user's folders
};

// Builds the configuration, its grants for the known folders of the environment. Throws
// std::logic_error when a compiled-in value does not parse (it cannot with the values of
// this build); start-up then ends the process.
[[nodiscard]] AppConfig generated_context();

// The capability of `context` resolved for `folders`: the host calls its permissions list,
// its URL patterns, and its opener folders of which the base is known. Nothing when the
// capability does not apply to the context's window.
[[nodiscard]] platform::HostGrants resolve_grants(const AppConfig& context,
                                                  const platform::KnownFolders& folders);

}  // namespace velmora::config
