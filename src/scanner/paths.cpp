/*
 * Turns paths into text that can be compared and asks the file system about them. Containment can
 * be decided in two forms: comparable_path resolves links on disk, while lexical_path only folds
 * the text. is_within_comparable then compares plain strings, so both sides must come from the
 * same form. The stat helpers follow links and report failure through their return value.
 */
#include "scanner/paths.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "core/clock.hpp"
#include "core/utf8.hpp"

namespace velmora::scanner {
namespace fs = std::filesystem;

namespace {

// Stops at one character so that "/" survives: "/a//" becomes "/a" and "///" becomes "/". The
// result views the caller's text, which must outlive it.
std::string_view without_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string path_text(const fs::path& path) { return repair_utf8(path.native()); }

std::string normalize_path(std::string_view path) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(fs::path(path), ec);
  if (ec) return std::string(path);
  return path_text(resolved);
}

std::string comparable_path(std::string_view path) {
  if (path.empty()) return {};
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::path(path), ec);
  // Resolving can fail, for instance on a refused directory; folding the text alone still gives a
  // usable form.
  if (ec) resolved = fs::path(path).lexically_normal();
  std::string text = path_text(resolved);
  return std::string(without_trailing_slashes(text));
}

std::string lexical_path(std::string_view path) {
  if (path.empty()) return {};
  const std::string text = fs::path(path).lexically_normal().string();
  return std::string(without_trailing_slashes(text));
}

bool is_within_comparable(std::string_view path, std::string_view root) {
  if (root.empty()) return path.starts_with('/');
  if (root == "/") return path.starts_with('/');
  if (!path.starts_with(root)) return false;
  // The character after the root must be a separator: with root "/foto/a", "/foto/ab" has 'b' at
  // index 7 and is outside, "/foto/a/b" has '/' and is inside.
  return path.size() == root.size() || path[root.size()] == '/';
}

bool is_path_within(std::string_view path, std::string_view root) {
  return is_within_comparable(comparable_path(path), comparable_path(root));
}

std::optional<std::string> folder_parent_path(std::string_view path) {
  const std::string_view trimmed = without_trailing_slashes(path);
  if (trimmed.empty() || trimmed == "/") return std::nullopt;
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  // For "/a" the only slash is at 0, and cutting there would give an empty text instead of "/".
  const std::string_view parent = slash == 0 ? std::string_view("/") : trimmed.substr(0, slash);
  return normalize_path(repair_utf8(parent));
}

std::optional<std::string> folder_fs_date(std::string_view path) {
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) != 0) return std::nullopt;
  const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
  const std::tm local = local_tm(system_clock(), at);
  return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

Presence path_presence(std::string_view path) {
  struct stat st {};
  if (::stat(std::string(path).c_str(), &st) == 0) return Presence::present;
  // A dangling link also counts as vanished, since stat follows it and answers ENOENT.
  return errno == ENOENT || errno == ENOTDIR ? Presence::vanished : Presence::unreachable;
}

bool is_directory(std::string_view path) {
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace velmora::scanner
