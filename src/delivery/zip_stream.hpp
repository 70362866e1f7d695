// A ZIP archive written front to back onto a stream, for the gallery's "download the
// chosen files" answer and the database backup: no temporary file, no seeking. Entries
// are stored unchanged; an entry's CRC-32 is in its local header when known beforehand
// (bytes in memory, or given), else it follows the data in a data descriptor. ZIP64
// records appear where a size, an offset or the entry count needs them. The whole
// archive's length is known before the first byte (the files' sizes are taken when the
// stream is made), so the answer can carry a Content-Length.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "delivery/packaging.hpp"

namespace velmora::delivery {

// Takes the next piece of the archive; false stops the stream (the reader went away).
using ByteSink = std::function<bool(const char* data, std::size_t size)>;

// One entry given whole: a file's content or bytes in memory, under its name as given,
// with its own DOS modification time and the Unix mode that extraction gives it.
struct ZipEntry {
  std::string name;
  std::filesystem::path file;        // the content, unless `bytes` holds it
  std::optional<std::string> bytes;
  std::optional<std::uint32_t> crc;  // of the file's content, when known beforehand
  std::uint16_t dos_time = 0;        // 00:00:00
  std::uint16_t dos_date = 0x0021;   // 1980-01-01
  std::uint32_t mode = 0100644;      // a regular file, rw-r--r--
};

class ZipStream {
 public:
  // Files that cannot be looked at now are left out. Names are made flat and unique;
  // each entry carries its file's modification time and mode 0644.
  explicit ZipStream(const std::vector<PackageFile>& files);
  // The entries in order, as given; a file that cannot be looked at now is left out.
  explicit ZipStream(std::vector<ZipEntry> entries);

  [[nodiscard]] std::uint64_t size() const { return total_; }
  [[nodiscard]] std::size_t entry_count() const { return entries_.size(); }

  // Writes the whole archive. False when the sink stopped, a file could not be read, or
  // a file's length changed since the stream was made (the archive is then cut short).
  bool write(const ByteSink& sink, const CancelCheck& cancelled = {}) const;

 private:
  struct Entry {
    ZipEntry given;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;  // of its local header
    bool zip64 = false;
  };
  void lay_out(std::vector<ZipEntry> entries);

  std::vector<Entry> entries_;
  std::uint64_t central_offset_ = 0;
  std::uint64_t central_size_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace velmora::delivery
