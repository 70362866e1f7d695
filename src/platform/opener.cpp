#include "platform/opener.hpp"

#include <gio/gio.h>


#include <fmt/format.h>

namespace velmora::platform {
namespace fs = std::filesystem;

namespace {

// The user reads which target failed; GIO's own (English) reason goes to stderr.
Status open_failed(std::string_view target, GError*& error) {
  fmt::print(stderr, "Açılamadı: {}: {}\n", target, error ? error->message : "?");
  g_clear_error(&error);
  return fail(fmt::format("Açılamadı: {}", target));
}

Status launch_uri(const char* uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri, nullptr, &error)) return {};
  return open_failed(uri, error);
}

Status launch_path(const fs::path& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) return open_failed(path.string(), error);
  Status status = launch_uri(uri);
  g_free(uri);
  return status;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (ascii_lower(text[i]) != ascii_lower(prefix[i])) return false;
  return true;
}

}  // namespace

Status SystemOpener::open_url(const std::string& url) { return launch_uri(url.c_str()); }

Status SystemOpener::open_path(const fs::path& path) { return launch_path(path); }

Status SystemOpener::reveal_path(const fs::path& path) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  bool shown = false;
  if (bus && uri) {
    const gchar* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    if (reply) {
      shown = true;
      g_variant_unref(reply);
    }
  }
  g_clear_error(&error);
  g_free(uri);
  if (bus) g_object_unref(bus);
  if (shown) return {};
  std::error_code is_dir_error;
  return launch_path(fs::is_directory(path, is_dir_error) ? path : path.parent_path());
}

Status RecordingOpener::record(std::string call, std::string target) {
  std::lock_guard lock(mutex_);
  calls_.push_back({std::move(call), std::move(target)});
  return {};
}

Status RecordingOpener::open_url(const std::string& url) { return record("open_url", url); }

Status RecordingOpener::open_path(const fs::path& path) {
  return record("open_path", path.string());
}

Status RecordingOpener::reveal_path(const fs::path& path) {
  return record("reveal_path", path.string());
}

std::vector<RecordingOpener::Call> RecordingOpener::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool url_allowed(std::string_view url, std::span<const std::string> patterns) {
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  for (std::string_view pattern : patterns) {
    if (!pattern.ends_with('*')) {
      if (url == pattern) return true;
      continue;
    }
    std::string_view prefix = pattern.substr(0, pattern.size() - 1);
    if (starts_with_ascii_nocase(url, prefix) && url.size() > prefix.size()) return true;
  }
  return false;
}

}  // namespace velmora::platform
