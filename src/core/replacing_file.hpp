// ReplacingFile: writes a file under a hidden temporary name in the target's own folder
// and renames it onto the target only when it is complete, so a failed or interrupted
// write never destroys or truncates a file that was there before.
//
//   auto file = ReplacingFile::create(target);      // ".name.<uuid>.tmp" beside target
//   file->write(bytes);                             // or let a library write temp_path()
//   file->commit();                                 // fsync, rename onto target
//
// Dropped without commit(), the temporary file is removed. Failures carry a short
// Turkish description of the operating system's error; its own text goes to stderr.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmora {

class ReplacingFile {
 public:
  // Creates the temporary file (exclusively, mode 0666 before the umask) beside `target`.
  static Result<ReplacingFile> create(const std::filesystem::path& target);

  ReplacingFile(ReplacingFile&& other) noexcept;
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;
  ~ReplacingFile();

  [[nodiscard]] const std::filesystem::path& temp_path() const { return temp_; }
  [[nodiscard]] const std::filesystem::path& target() const { return target_; }

  // Appends bytes at the end of what was written through this object.
  Status write(std::string_view bytes);
  // Flushes the temporary file to disk (also what another writer put at temp_path())
  // and renames it onto the target.
  Status commit();

 private:
  ReplacingFile(std::filesystem::path target, std::filesystem::path temp, int fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
  void discard() noexcept;

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;
  bool committed_ = false;
};

// Writes `content` to `target` through a ReplacingFile.
Status replace_file_content(const std::filesystem::path& target, std::string_view content);

// A short Turkish description of an errno value ("Klasör bulunamadı", ...).
[[nodiscard]] std::string os_error_description(int error);

}  // namespace velmora
