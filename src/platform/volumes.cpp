#include "platform/volumes.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace velmora::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNetworkTypes[] = {
    "nfs",   "nfs4",  "cifs",       "smb3",        "smbfs",     "ceph",           "glusterfs",
    "9p",    "virtiofs", "vboxsf",  "afs",         "davfs",     "fuse.sshfs",     "fuse.rclone",
    "fuse.s3fs", "fuse.glusterfs", "fuse.davfs2"};

// Places where only the system mounts things of its own.
constexpr std::string_view kSystemPrefixes[] = {"/proc", "/sys",  "/dev",            "/boot",
                                               "/snap", "/run", "/var/lib/docker", "/var/snap"};

bool is_network_type(std::string_view type) {
  return std::find(std::begin(kNetworkTypes), std::end(kNetworkTypes), type) != std::end(kNetworkTypes);
}

bool under(std::string_view path, std::string_view prefix) {
  return path == prefix || (path.starts_with(prefix) && path[prefix.size()] == '/');
}

bool is_system_place(std::string_view mount_point) {
  if (under(mount_point, "/run/media")) return false;  // removable media on some desktops
  return std::any_of(std::begin(kSystemPrefixes), std::end(kSystemPrefixes),
                     [&](std::string_view prefix) { return under(mount_point, prefix); });
}

// mountinfo writes space, tab, newline and backslash as \NNN (octal).
std::string unescape(std::string_view field) {
  auto octal = [&](size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (start < line.size()) {
    size_t end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    if (end > start) fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

bool has_option(std::string_view options, std::string_view option) {
  while (!options.empty()) {
    size_t comma = options.find(',');
    if (options.substr(0, comma) == option) return true;
    if (comma == std::string_view::npos) break;
    options.remove_prefix(comma + 1);
  }
  return false;
}

struct Entry {
  Volume volume;
  std::string root;
};

std::optional<Entry> parse_line(std::string_view line) {
  auto fields = split_fields(line);
  auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
  if (fields.size() < 6 || dash == fields.end() || fields.end() - dash < 3 ||
      dash - fields.begin() < 6)
    return std::nullopt;
  Entry entry;
  entry.volume.device = std::string(fields[2]);
  entry.root = unescape(fields[3]);
  entry.volume.mount_point = unescape(fields[4]);
  entry.volume.read_only = has_option(fields[5], "ro");
  entry.volume.fs_type = std::string(dash[1]);
  entry.volume.source = unescape(dash[2]);
  entry.volume.network = is_network_type(entry.volume.fs_type);
  return entry;
}

bool is_real(const Entry& entry) {
  const Volume& v = entry.volume;
  if (is_system_place(v.mount_point.native())) return false;
  // A bind mount shows part of a file system already listed; btrfs subvolumes are the
  // exception, and the device check below folds them into their file system.
  if (entry.root != "/" && v.fs_type != "btrfs") return false;
  if (v.network) return true;
  if (v.fs_type == "squashfs") return false;  // snap and live images
  return v.source.starts_with("/dev/");
}

}  // namespace

std::vector<Volume> parse_mountinfo(std::string_view text) {
  std::vector<Entry> entries;
  while (!text.empty()) {
    size_t end = text.find('\n');
    if (auto entry = parse_line(text.substr(0, end))) entries.push_back(std::move(*entry));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }

  std::vector<Volume> volumes;
  // The root file system, as the last mount on "/" shows it, whatever its kind.
  auto root = std::find_if(entries.rbegin(), entries.rend(),
                           [](const Entry& e) { return e.volume.mount_point == "/"; });
  if (root != entries.rend()) volumes.push_back(root->volume);

  std::set<std::string> devices;
  if (!volumes.empty()) devices.insert(volumes.front().device);
  std::set<fs::path> mount_points = {"/"};
  for (const Entry& entry : entries) {
    if (!is_real(entry)) continue;
    if (!devices.insert(entry.volume.device).second) continue;
    if (!mount_points.insert(entry.volume.mount_point).second) continue;
    volumes.push_back(entry.volume);
  }
  return volumes;
}

namespace {

// statvfs calls still running, by path; a path that hangs once is not asked again until
// its call returns, so a dead mount costs one thread, not one per call.
std::mutex hanging_mutex;
std::set<fs::path> hanging;

struct SpaceCall {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::optional<VolumeSpace> space;
};

}  // namespace

std::optional<VolumeSpace> space_of(const fs::path& path, std::chrono::milliseconds timeout) {
  {
    std::lock_guard lock(hanging_mutex);
    if (!hanging.insert(path).second) return std::nullopt;
  }
  auto call = std::make_shared<SpaceCall>();
  std::thread([call, path] {
    struct statvfs info {};
    std::optional<VolumeSpace> space;
    if (statvfs(path.c_str(), &info) == 0) {
      space = VolumeSpace{static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize,
                          static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize};
    }
    {
      std::lock_guard lock(hanging_mutex);
      hanging.erase(path);
    }
    std::lock_guard lock(call->mutex);
    call->space = space;
    call->finished = true;
    call->done.notify_all();
  }).detach();

  std::unique_lock lock(call->mutex);
  if (!call->done.wait_for(lock, timeout, [&] { return call->finished; })) return std::nullopt;
  return call->space;
}

SystemVolumes::SystemVolumes(fs::path mountinfo, std::chrono::milliseconds space_timeout)
    : mountinfo_(std::move(mountinfo)), space_timeout_(space_timeout) {}

std::vector<Volume> SystemVolumes::list() const {
  std::ifstream in(mountinfo_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return parse_mountinfo(text.str());
}

std::optional<VolumeSpace> SystemVolumes::space(const fs::path& path) const {
  return space_of(path, space_timeout_);
}

}  // namespace velmora::platform
