// What one discovery pass knows of the stored folders and weddings: read once under the
// lock when the pass starts and kept up to date by the pass's own writes, so that
// matching a folder costs no database read, and its file-system questions (is the old
// folder gone, where does a link lead) are asked with the lock let go.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace velmora::scanner {

// The couple a folder names (from its contact file or its name).
struct FolderCouple {
  std::optional<std::string> bride;
  std::optional<std::string> groom;
};

struct Registered {
  std::string wedding_id;
  std::string folder_id;
  std::string stored_path;
};
struct Moved {
  std::string wedding_id;
  std::string folder_id;
};
struct FolderlessWedding {
  std::string wedding_id;
};
struct New {};
using FolderMatch = std::variant<Registered, Moved, FolderlessWedding, New>;

class ImportRegister {
 public:
  // Reads every folder row and the weddings; the caller holds the lock.
  [[nodiscard]] static Result<ImportRegister> read(db::Connection& conn);

  // The wedding that owns the folder: the same path or the same resolved folder; a
  // vanished folder of a wedding of the same date in the same parent (or the only one
  // whose parent is still there), taken to be this one renamed or moved, but only when
  // the couple agrees or that wedding has no contact beyond the placeholders; the one
  // folderless wedding of the date; or none. Asks the file system: the caller must not
  // hold the lock.
  [[nodiscard]] FolderMatch match(const std::string& folder, const std::string& date, const FolderCouple& couple);

  // True when the match still holds under the lock the caller has just taken: another
  // command may have changed the rows since the register was read.
  [[nodiscard]] static bool still_holds(db::Connection& conn, const FolderMatch& match, const std::string& folder);

  // The pass's own writes.
  void note_new_wedding(const std::string& wedding_id, const std::string& folder_id, const std::string& folder,
                        const std::string& date, const FolderCouple& couple, bool has_contact);
  void note_folder(const std::string& wedding_id, const std::string& folder_id, const std::string& folder);

 private:
  struct Folder {
    std::string id;
    std::string wedding_id;
    std::string path;
  };
  struct Wedding {
    std::string date;
    FolderCouple couple;
    bool has_contact = false;
    std::size_t folders = 0;
  };

  const std::string& resolved(std::size_t folder);
  void index_folder(std::size_t folder);
  [[nodiscard]] bool may_take_over(const Wedding& old, const FolderCouple& couple) const;

  std::vector<Folder> folders_;
  std::vector<std::optional<std::string>> resolved_;  // per folder, asked when first needed
  std::unordered_map<std::string, std::size_t> by_path_;
  std::unordered_map<std::string, std::size_t> by_id_;
  std::unordered_map<std::string, std::size_t> by_resolved_;
  std::size_t resolved_upto_ = 0;  // folders_[0, resolved_upto_) are in by_resolved_
  std::unordered_map<std::string, Wedding> weddings_;
  std::unordered_map<std::string, std::vector<std::size_t>> folders_by_date_;
  std::unordered_map<std::string, std::set<std::string>> folderless_by_date_;
};

}  // namespace velmora::scanner
