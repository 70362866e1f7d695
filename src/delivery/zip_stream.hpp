// A ZIP archive written front to back onto a stream, for the gallery's "download the
// chosen files" answer: no temporary file, no seeking. Entries are stored unchanged;
// each one's CRC-32 follows its data in a data descriptor, and ZIP64 records appear
// where a size, an offset or the entry count needs them. The whole archive's length is
// known before the first byte (the files' sizes are taken when the stream is made), so
// the answer can carry a Content-Length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "delivery/packaging.hpp"

namespace velmora::delivery {

// Takes the next piece of the archive; false stops the stream (the reader went away).
using ByteSink = std::function<bool(const char* data, std::size_t size)>;

class ZipStream {
 public:
  // Files that cannot be looked at now are left out.
  explicit ZipStream(const std::vector<PackageFile>& files);

  [[nodiscard]] std::uint64_t size() const { return total_; }
  [[nodiscard]] std::size_t entry_count() const { return entries_.size(); }

  // Writes the whole archive. False when the sink stopped, a file could not be read, or
  // a file's length changed since the stream was made (the archive is then cut short).
  bool write(const ByteSink& sink, const CancelCheck& cancelled = {}) const;

 private:
  struct Entry {
    std::filesystem::path source;
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;  // of its local header
    std::uint16_t dos_time = 0, dos_date = 0;
    bool zip64 = false;
  };
  std::vector<Entry> entries_;
  std::uint64_t central_offset_ = 0;
  std::uint64_t central_size_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace velmora::delivery
