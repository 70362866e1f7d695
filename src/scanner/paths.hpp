// Paths as the folder code sees them: the text form of a path, its canonical form for
// comparisons, containment by whole components, a folder's parent and date, and whether
// a folder has vanished or is only out of reach. "/" is the only separator.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::scanner {

// The path as text; what is not valid UTF-8 becomes U+FFFD.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// The canonical absolute text of an existing file or folder (links resolved), or the
// given text unchanged when the path cannot be resolved.
[[nodiscard]] std::string normalize_path(std::string_view path);

// The form in which containment is decided: the longest existing prefix resolved, the
// rest appended, "." and ".." folded, no trailing "/". It does not depend on whether
// the path exists at this moment beyond the resolving of its existing prefix.
[[nodiscard]] std::string comparable_path(std::string_view path);

// The form in which a folder found by walking a root is judged to lie inside it: the text
// with "." and ".." folded and no trailing "/", links left as they are. A folder reached
// through a link under a root belongs to that root wherever the link points. Touches no
// file system.
[[nodiscard]] std::string lexical_path(std::string_view path);

// True when `path` equals `root` or lies below it, by whole components, both sides in
// their comparable form. An empty root holds every absolute path.
[[nodiscard]] bool is_path_within(std::string_view path, std::string_view root);
// The same test for texts already in comparable form.
[[nodiscard]] bool is_within_comparable(std::string_view path, std::string_view root);

// The normalised parent folder of `path`; none for "/" and the empty path; the empty
// text for a bare name.
[[nodiscard]] std::optional<std::string> folder_parent_path(std::string_view path);

// The local date ("%Y-%m-%d") of the path's last modification, links followed; none
// when it cannot be read.
[[nodiscard]] std::optional<std::string> folder_fs_date(std::string_view path);

// `folder` + "/" + `name`, with no doubled separator.
[[nodiscard]] std::string join_path(std::string_view folder, std::string_view name);

// What `stat` says about a path: there, gone (ENOENT or ENOTDIR) or not reachable now
// (access refused, an I/O error, a dead mount): a folder that is only out of reach has
// not vanished.
enum class Presence { present, vanished, unreachable };
[[nodiscard]] Presence path_presence(std::string_view path);

// True when the path names a directory (links followed).
[[nodiscard]] bool is_directory(std::string_view path);

}  // namespace velmora::scanner
