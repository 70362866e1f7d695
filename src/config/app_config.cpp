#include "config/app_config.hpp"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "core/product_names.hpp"
#include "core/version.hpp"

namespace velmora::config {

namespace fs = std::filesystem;

namespace {

using Base = ScopeFolder::Base;

std::string below_downloads(std::string_view folder) { return "Downloads/" + std::string(folder); }

// One decimal number without a leading zero, the whole of `text`.
std::optional<int> version_number(std::string_view text) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  if (text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

Capability default_capability() {
  return {
      .identifier = "default",
      .windows = {"main"},
      .permissions =
          {
              // Of the core's default sets the page needs only the end of an event listener:
              // it asks the program's name and version through its own commands.
              {"core:default", {"host:unlisten"}},
              // The settings page's "Velmora'yı kapat" after a restore.
              {"core:app:allow-exit", {"host:exit"}},
              {"dialog:default", {"host:dialog_open", "host:dialog_save", "host:dialog_message"}},
              {"opener:default", {"host:open_url"}},
              {"opener:allow-open-path", {"host:open_path"}},
              {"opener:allow-reveal-item-in-dir", {"host:reveal_path"}},
          },
      .url_patterns = {"mailto:*", "tel:*", "http://*", "https://*"},
      .opener_folders =
          {
              {Base::downloads, ""},
              {Base::home, "Downloads"},
              {Base::home, below_downloads(kReportsFolderName)},
              {Base::home, below_downloads(kFormerReportsFolderNames[0])},
              {Base::home, below_downloads(kFormerReportsFolderNames[1])},
              {Base::documents, ""},
          },
  };
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  const size_t first = text.find('.');
  const size_t second = first == std::string_view::npos ? first : text.find('.', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  auto major = version_number(text.substr(0, first));
  auto minor = version_number(text.substr(first + 1, second - first - 1));
  auto patch = version_number(text.substr(second + 1));
  if (!major || !minor || !patch) return std::nullopt;
  return SemanticVersion{*major, *minor, *patch};
}

AppConfig generated_context() {
  auto semantic_version = parse_semantic_version(kVersion);
  if (!semantic_version) throw std::logic_error("the program's version is not a semantic version");
  AppConfig context{
      .product_name = "Velmora",
      .version = std::string(kVersion),
      .semantic_version = *semantic_version,
      .identifier = "com.kavelundar.velmora",
      .package_name = "Velmora",
      .package_authors = "Velmora",
      .package_description = "Velmora - Müşteri dosya teslim sistemi",
      .package_short_name = "velmora",
      .window = {},
      .assets = &platform::embedded_assets(),
      .capability = default_capability(),
  };
  context.window = {
      .label = "main",
      .title = "Velmora",
      .application_id = context.identifier,
      .page = "index.html",
      .width = 1280,
      .height = 800,
      .min_width = 1024,
      .min_height = 700,
      .background_rgb = 0xf4f6f8,  // the boot screen's colour
      .icon = "velmora-mark",      // the front end's product mark
      .icon_size = 32,
  };
  context.grants = resolve_grants(context, platform::read_known_folders());
  return context;
}

platform::HostGrants resolve_grants(const AppConfig& context,
                                    const platform::KnownFolders& folders) {
  const Capability& capability = context.capability;
  platform::HostGrants grants;
  if (std::ranges::find(capability.windows, context.window.label) == capability.windows.end())
    return grants;
  for (const Permission& permission : capability.permissions)
    grants.calls.insert(grants.calls.end(), permission.host_calls.begin(), permission.host_calls.end());
  grants.url_patterns = capability.url_patterns;
  for (const ScopeFolder& folder : capability.opener_folders) {
    const std::optional<fs::path>& base = folder.base == Base::downloads ? folders.downloads
                                          : folder.base == Base::home    ? folders.home
                                                                         : folders.documents;
    if (base) grants.opener_folders.push_back(folder.below.empty() ? *base : *base / folder.below);
  }
  return grants;
}

}  // namespace velmora::config
