// The folder commands through the dispatcher, as the front end invokes them.
#include <gtest/gtest.h>

#include "folder_commands.hpp"

namespace velmora::scanner {
namespace {

namespace fs = std::filesystem;
using records::Json;

TEST_F(FolderCommands, EmptyRegisterAnswers) {
  EXPECT_EQ(call("scan_all_folders"), R"({"resolve":[]})");
  EXPECT_EQ(call("scan_wedding_folder", {{"weddingId", "yok"}}),
            R"({"resolve":{"wedding_id":"yok","files_found":0,"photos":0,"videos":0,"total_bytes":0,)"
            R"("inaccessible_paths":[]}})");
  EXPECT_EQ(
      call("discover_weddings_from_folders"),
      R"({"resolve":{"discovered":0,"updated":0,"skipped":0,"folders_scanned":0,"discovered_ids":[]}})");
  EXPECT_EQ(call("bulk_scan_weddings"),
            R"({"resolve":{"discovered":0,"scanned":0,"total_files":0,"discovered_ids":[]}})");
  EXPECT_EQ(call("purge_detached_projects"), R"({"resolve":0})");
  EXPECT_EQ(call("list_watched_roots"), R"({"resolve":[]})");
  EXPECT_EQ(call("list_weddings_missing_contact"), R"({"resolve":[]})");
  EXPECT_EQ(rejected("remove_watched_root", {{"id", "yok"}}), "İzlenen klasör bulunamadı");
  EXPECT_EQ(rejected("delete_file_index_entry", {{"fileId", "yok"}}), "Dosya kaydı bulunamadı");
  EXPECT_EQ(rejected("scan_wedding_folder"),
            "invalid args `weddingId` for command `scan_wedding_folder`: "
            "command scan_wedding_folder missing required key weddingId");
}

TEST_F(FolderCommands, AddingARootImportsItAndTellsTheWatcher) {
  const std::string root = mkdir("Arşiv");
  write("Arşiv/2024_06_15_Elif_Kerem/a.jpg", "1234");
  const Json first = resolved("add_watched_root", {{"path", root}});
  EXPECT_EQ(first["path"], root);
  EXPECT_EQ(count("SELECT COUNT(*) FROM weddings"), 1);
  const Json again = resolved("add_watched_root", {{"path", root}});
  EXPECT_EQ(again, first);
  EXPECT_EQ(channel.receiver.receive(std::chrono::milliseconds(0)), (std::vector<std::string>{root, root}));
  EXPECT_EQ(resolved("list_watched_roots"), Json::array({first}));

  const Json bulk = resolved("bulk_scan_weddings");
  EXPECT_EQ(bulk["discovered"], 1);  // the one wedding, updated
  EXPECT_EQ(bulk["scanned"], 1);
  EXPECT_EQ(bulk["total_files"], 1);

  const std::string id = texts("SELECT id FROM weddings").at(0);
  const Json files = resolved("get_file_index", {{"weddingId", id}});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["size_bytes"], 4);
  EXPECT_EQ(resolved("delete_file_index_entry", {{"fileId", files[0]["id"]}}), Json());
  EXPECT_EQ(resolved("get_file_index", {{"weddingId", id}}), Json::array());
  EXPECT_EQ(resolved("restore_file_index_entry", {{"file", files[0]}}), Json());
  EXPECT_EQ(resolved("get_file_index", {{"weddingId", id}}), files);
  Json outside = files[0];
  outside["full_path"] = write("dışarı.jpg");
  EXPECT_EQ(rejected("restore_file_index_entry", {{"file", outside}}),
            "Dosya projenin klasörlerinde bulunamadı");

  const Json contact = resolved("write_contact_json", {{"weddingId", id}});
  EXPECT_EQ(contact["path"], root + "/2024_06_15_Elif_Kerem/contact.json");
  EXPECT_EQ(contact["folder_label"], "Otomatik keşif");
  EXPECT_EQ(resolved("list_weddings_missing_contact").size(), 1u);

  const Json removed = resolved("remove_watched_root", {{"id", first["id"]}});
  EXPECT_EQ(removed, Json({{"removed_projects", 1}, {"removed_folders", 1}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM weddings"), 0);
}

TEST_F(FolderCommands, RemovingAFolderDropsItsIndexRows) {
  const std::string folder = mkdir("Elle");
  write("Elle/a.jpg");
  const std::string id = create_wedding("2024-01-01", "Salon", folder);
  EXPECT_EQ(resolved("scan_wedding_folder", {{"weddingId", id}})["files_found"], 1);
  const Json folders = resolved("get_wedding_folders", {{"weddingId", id}});
  EXPECT_EQ(resolved("remove_wedding_folder", {{"folderId", folders[0]["id"]}}), Json());
  EXPECT_EQ(count("SELECT COUNT(*) FROM file_index"), 0);

  // A folder attached through the command reaches the watcher.
  resolved("add_wedding_folder", {{"weddingId", id}, {"path", folder}});
  EXPECT_EQ(channel.receiver.receive(std::chrono::milliseconds(0)), std::vector<std::string>{folder});
}

TEST_F(FolderCommands, DiskStatusListsTheRootFileSystem) {
  const Json disks = resolved("get_disk_status");
  ASSERT_TRUE(disks.is_array());
  bool found = false;
  for (const Json& d : disks) {
    if (d["path"] != "/") continue;
    found = true;
    EXPECT_EQ(d["label"], "Yerel Disk (/)");
    EXPECT_EQ(d["disk_type"], "volume");
    EXPECT_GT(d["total_bytes"].get<std::uint64_t>(), 0u);
  }
  EXPECT_TRUE(found) << disks.dump();
}

}  // namespace
}  // namespace velmora::scanner
