#include "platform/file_watcher.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

namespace velmora::platform {
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMask = IN_CREATE | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                           IN_EXCL_UNLINK;

// True when `path` is `folder` or lies below it, compared component by component.
bool inside(const fs::path& path, const fs::path& folder) {
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end() || (f->empty() && std::next(f) == folder.end());
}

fs::path normal_root(const fs::path& root) {
  std::error_code error;
  fs::path path = fs::absolute(root, error).lexically_normal();
  if (path.has_filename() || path == path.root_path()) return path;
  return path.parent_path();  // "a/b/" -> "a/b"
}

}  // namespace

Result<std::unique_ptr<InotifyWatcher>> InotifyWatcher::create() {
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return fail(fmt::format("Klasör izleme başlatılamadı: {}", std::strerror(errno)));
  return std::unique_ptr<InotifyWatcher>(new InotifyWatcher(fd));
}

InotifyWatcher::~InotifyWatcher() { ::close(fd_); }

size_t InotifyWatcher::watch_count() const {
  std::lock_guard lock(mutex_);
  return paths_.size();
}

bool InotifyWatcher::watch_one(const fs::path& folder) {
  int wd = inotify_add_watch(fd_, folder.c_str(), kMask);
  if (wd < 0) return errno != ENOSPC;  // gone or unreadable folders are passed over
  auto known = paths_.find(wd);
  if (known != paths_.end() && known->second != folder) watches_.erase(known->second);
  paths_[wd] = folder;
  watches_[folder] = wd;
  return true;
}

bool InotifyWatcher::watch_tree(const fs::path& folder, std::vector<WatchEvent>* appeared) {
  if (!watch_one(folder)) return false;
  if (appeared) appeared->push_back({WatchEventKind::Created, folder, true});
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code type_error;
    if (!it->is_directory(type_error) || it->is_symlink(type_error)) continue;
    if (!watch_one(it->path())) return false;
    if (appeared) appeared->push_back({WatchEventKind::Created, it->path(), true});
  }
  return true;
}

void InotifyWatcher::forget_tree(const fs::path& folder, bool keep_covered) {
  for (auto it = watches_.begin(); it != watches_.end();) {
    bool kept = !inside(it->first, folder) ||
                (keep_covered && std::any_of(roots_.begin(), roots_.end(), [&](const fs::path& root) {
                   return inside(it->first, root);
                 }));
    if (kept) {
      ++it;
      continue;
    }
    inotify_rm_watch(fd_, it->second);
    paths_.erase(it->second);
    it = watches_.erase(it);
  }
  limit_reported_ = false;
}

void InotifyWatcher::rename_tree(const fs::path& from, const fs::path& to) {
  std::vector<std::pair<fs::path, int>> moved;
  for (auto it = watches_.begin(); it != watches_.end();) {
    if (!inside(it->first, from)) {
      ++it;
      continue;
    }
    moved.emplace_back(to / it->first.lexically_relative(from), it->second);
    it = watches_.erase(it);
  }
  for (auto& [path, wd] : moved) {
    fs::path clean = path.lexically_normal();
    if (!clean.has_filename()) clean = clean.parent_path();
    paths_[wd] = clean;
    watches_[clean] = wd;
  }
}

void InotifyWatcher::report_rescan(std::vector<WatchEvent>& out) {
  if (std::none_of(out.begin(), out.end(),
                   [](const WatchEvent& e) { return e.kind == WatchEventKind::Rescan; }))
    out.push_back({WatchEventKind::Rescan, {}, false});
}

Status InotifyWatcher::add(const fs::path& root) {
  fs::path folder = normal_root(root);
  std::error_code error;
  if (!fs::is_directory(folder, error))
    return fail(fmt::format("İzlenecek klasör bulunamadı: {}", folder.string()));
  std::lock_guard lock(mutex_);
  roots_.insert(folder);
  if (!watch_tree(folder, nullptr) && !limit_reported_) {
    limit_reported_ = true;
    std::fputs(
        "Klasör izleme sınırına ulaşıldı (fs.inotify.max_user_watches); bazı klasörlerdeki "
        "değişiklikler ancak yeniden taramada görülecek\n",
        stderr);
    report_rescan(queued_);
  }
  return {};
}

void InotifyWatcher::remove(const fs::path& root) {
  fs::path folder = normal_root(root);
  std::lock_guard lock(mutex_);
  roots_.erase(folder);
  forget_tree(folder, true);  // what another root covers stays
}

void InotifyWatcher::read_events(std::vector<WatchEvent>& out) {
  alignas(inotify_event) char buffer[64 * 1024];
  std::map<uint32_t, fs::path> moved_out;  // folder moves whose other half has not come yet
  bool limit_hit = false;
  while (true) {
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (char* p = buffer; p < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + event->len;

      if (event->mask & IN_Q_OVERFLOW) {
        report_rescan(out);
        // Folders made while events were lost have no watch yet.
        for (const fs::path& root : roots_) limit_hit |= !watch_tree(root, nullptr);
        continue;
      }
      auto known = paths_.find(event->wd);
      if (known == paths_.end()) continue;
      const fs::path folder = known->second;
      if (event->mask & IN_IGNORED) {
        auto watch = watches_.find(folder);
        if (watch != watches_.end() && watch->second == event->wd) watches_.erase(watch);
        paths_.erase(known);
        continue;
      }
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        if (roots_.contains(folder)) {
          out.push_back({WatchEventKind::Removed, folder, true});
          if (event->mask & IN_MOVE_SELF) forget_tree(folder, false);
        }
        continue;
      }
      if (event->len == 0) continue;
      fs::path path = folder / event->name;
      bool is_dir = event->mask & IN_ISDIR;

      if (event->mask & IN_CREATE) {
        if (is_dir) {
          limit_hit |= !watch_tree(path, &out);
        } else {
          out.push_back({WatchEventKind::Created, path, false});
        }
      } else if (event->mask & IN_MOVED_TO) {
        auto from = moved_out.find(event->cookie);
        if (is_dir && from != moved_out.end()) {
          rename_tree(from->second, path);
          moved_out.erase(from);
          for (const auto& [watched, wd] : watches_)
            if (inside(watched, path)) out.push_back({WatchEventKind::Created, watched, true});
        } else if (is_dir) {
          limit_hit |= !watch_tree(path, &out);
        } else {
          out.push_back({WatchEventKind::Created, path, false});
        }
      } else if (event->mask & IN_MOVED_FROM) {
        if (is_dir) {
          moved_out[event->cookie] = path;
          for (const auto& [watched, wd] : watches_)
            if (inside(watched, path)) out.push_back({WatchEventKind::Removed, watched, true});
          if (!watches_.contains(path)) out.push_back({WatchEventKind::Removed, path, true});
        } else {
          out.push_back({WatchEventKind::Removed, path, false});
        }
      } else if (event->mask & IN_DELETE) {
        out.push_back({WatchEventKind::Removed, path, is_dir});
      } else if (event->mask & IN_CLOSE_WRITE) {
        out.push_back({WatchEventKind::Modified, path, false});
      }
    }
  }
  // Folders moved somewhere we do not watch.
  for (const auto& [cookie, path] : moved_out) forget_tree(path, false);
  if (limit_hit && !limit_reported_) {
    limit_reported_ = true;
    report_rescan(out);
  }
}

std::vector<WatchEvent> InotifyWatcher::wait(std::chrono::milliseconds timeout) {
  std::vector<WatchEvent> out;
  {
    std::lock_guard lock(mutex_);
    out.swap(queued_);
  }
  pollfd p{fd_, POLLIN, 0};
  int ready = ::poll(&p, 1, out.empty() ? static_cast<int>(timeout.count()) : 0);
  if (ready > 0) {
    std::lock_guard lock(mutex_);
    read_events(out);
  }
  return out;
}

}  // namespace velmora::platform
