// Opening a link, a file or a file's folder with the desktop's default program (GIO; no
// shell is ever involved), what the page may open, and a recording double.
#pragma once

#include <filesystem>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace velmora::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  virtual Status open_url(const std::string& url) = 0;
  virtual Status open_path(const std::filesystem::path& path) = 0;
  // Shows the folder that holds `path`, with `path` selected where the file manager can.
  virtual Status reveal_path(const std::filesystem::path& path) = 0;
};

// The desktop's default programs through GIO and, for reveal, the file manager's
// org.freedesktop.FileManager1 interface (else the folder is opened). Blocking: call it
// off the window's main loop.
class SystemOpener final : public Opener {
 public:
  Status open_url(const std::string& url) override;
  Status open_path(const std::filesystem::path& path) override;
  Status reveal_path(const std::filesystem::path& path) override;
};

// Opens nothing and remembers every call, for tests and the HTTP bridge.
class RecordingOpener final : public Opener {
 public:
  struct Call {
    std::string call;    // "open_url", "open_path" or "reveal_path"
    std::string target;  // the URL or the path

    bool operator==(const Call&) const = default;
  };

  Status open_url(const std::string& url) override;
  Status open_path(const std::filesystem::path& path) override;
  Status reveal_path(const std::filesystem::path& path) override;
  [[nodiscard]] std::vector<Call> calls() const;

 private:
  Status record(std::string call, std::string target);
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// True when `url` matches one of `patterns`: a pattern ending in "*" ("https://*") takes
// its text before the "*", in any case, followed by at least one more character; any other
// pattern the whole URL. A URL with a control character matches nothing.
[[nodiscard]] bool url_allowed(std::string_view url, std::span<const std::string> patterns);

}  // namespace velmora::platform
