// A ZIP archive written front to back onto a stream, for the delivery packages, the
// gallery's "download the chosen files" answer and the database backup: no temporary
// file, no seeking. Entries
// are stored unchanged; an entry's CRC-32 is in its local header when known beforehand
// (bytes in memory, or given), else it follows the data in a data descriptor. ZIP64
// records appear where a size, an offset or the entry count needs them. The whole
// archive's length is known before the first byte (the files' sizes are taken when the
// stream is made), so the answer can carry a Content-Length.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/unique_fd.hpp"

namespace velmora::archive {

// Takes the next piece of the archive; false stops the stream (the reader went away).
using ByteSink = std::function<bool(const char* data, std::size_t size)>;
// Asked now and then while the archive is written; true stops it.
using CancelCheck = std::function<bool()>;

// A file on disk and the name it takes in a flat archive.
struct ArchiveFile {
  std::filesystem::path source;
  std::string name;  // the file's own name; made unique and safe by flat_entry_names
};

// The names the files get inside a flat archive, in the order given: path separators and
// control characters become "_", and clashes are numbered ("name.ext", "name (2).ext",
// compared without regard to letter case, as the customer's file system may do).
[[nodiscard]] std::vector<std::string> flat_entry_names(const std::vector<std::string>& names);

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
  explicit ZipStream(const std::vector<ArchiveFile>& files);
  // The entries in order, as given; a file that cannot be looked at now is left out.
  explicit ZipStream(std::vector<ZipEntry> entries);

  [[nodiscard]] std::uint64_t size() const { return total_; }
  [[nodiscard]] std::size_t entry_count() const { return entries_.size(); }

  // Writes the whole archive. False when the sink stopped, a file could not be read, or
  // a file's length changed since the stream was made (the archive is then cut short).
  bool write(const ByteSink& sink, const CancelCheck& cancelled = {}) const;

  // Reads the archive front to back, piece by piece (for an answer sent while the
  // socket drains). The stream must outlive its reader.
  class Reader {
   public:
    explicit Reader(const ZipStream& zip, CancelCheck cancelled = {});
    // Fills up to `size` bytes; answers how many, 0 at the end, -1 when a file could not
    // be read or shrank, or the check cancelled (failure() then says why, in Turkish).
    long read(char* buffer, std::size_t size);
    [[nodiscard]] std::uint64_t position() const { return position_; }
    [[nodiscard]] const std::string& failure() const { return failure_; }

   private:
    long failed(std::string why);
    enum class Phase { header, data, done };
    const ZipStream& zip_;
    CancelCheck cancelled_;
    Phase phase_ = Phase::header;
    std::size_t index_ = 0;
    std::string pending_;  // header, descriptor or central directory bytes not yet given
    std::size_t pending_at_ = 0;
    UniqueFd file_;
    std::uint64_t left_ = 0;
    unsigned long crc_ = 0;
    std::vector<std::uint32_t> crcs_;
    std::uint64_t position_ = 0;
    std::string failure_;
  };

 private:
  struct Entry {
    ZipEntry given;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;  // of its local header
    bool zip64 = false;
  };
  void lay_out(std::vector<ZipEntry> entries);
  static std::string local_header(const Entry& e);
  static std::string descriptor(const Entry& e, std::uint32_t crc);
  [[nodiscard]] std::string central_directory(const std::vector<std::uint32_t>& crcs) const;

  std::vector<Entry> entries_;
  std::uint64_t central_offset_ = 0;
  std::uint64_t central_size_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace velmora::archive
