// The data set of the wedding benchmarks, built once per run in a temporary database:
// 5,000 weddings with Turkish couples, venues and halls from small pools (so that words
// and dates recur as in a real register), 400 indexed files each (2,000,000 rows of
// `file_index`), a folder, two deliveries and an activity entry each, and 40 messages in
// four sessions each (200,000 messages). Rows go in with prepared statements inside one
// transaction.
#pragma once

#include <stdlib.h>

#include <cstdio>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/ids.hpp"
#include "db/database.hpp"

namespace velmora::bench {

// The delete benchmarks take 200 and then 10 weddings from the end of the register, so this must
// stay well above 210 for the target at index 0 to survive. The check in BM_QueryWeddings also
// expects exactly this many rows.
inline constexpr int kWeddings = 5'000;
inline constexpr int kFilesPerWedding = 400;
inline constexpr int kSessionsPerWedding = 4;
inline constexpr int kMessagesPerSession = 10;

// The wedding every search of the benchmarks names.
inline constexpr const char* kTargetText = "24 Haziran 2026, Grand Hotel A Salonu, Nazlı Kaya & Mehmet Demir";

// A temporary folder, removed with everything in it.
struct BenchDir {
  std::filesystem::path path;
  BenchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~BenchDir() {
    // The overload with an error code reports a failed removal there instead of throwing out of a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// One shared data set for the whole process. The constructor opens the database and fills it;
// errors on the way are thrown as exceptions and end in get().
class Register {
 public:
  // The first call builds the register, which takes long, so callers fetch it before their timed
  // loop. If the constructor throws, the process ends here, because no benchmark on this data
  // could go on.
  static Register& get() {
    try {
      static Register r;
      return r;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the benchmark register could not be built: %s\n", e.what());
      std::exit(1);
    }
  }

  db::Connection& conn() { return conn_; }
  // The target is the first wedding that fill() inserts, so its id is at the front.
  const std::string& target_id() const { return ids_.front(); }
  // In order of insertion. Deleting a wedding does not shorten this list, so a caller that deletes
  // must keep its own position, as next_victim does.
  const std::vector<std::string>& ids() const { return ids_; }
  // The database file, for a second connection of its own.
  std::filesystem::path file() const { return dir_.path / "velmora.db"; }


 private:
  Register() : conn_(open(dir_.path / "velmora.db")) { fill(); }

  static db::Connection open(const std::filesystem::path& file) {
    auto conn = db::open_database(file);
    if (!conn) throw std::runtime_error(conn.error().message);
    // The dereferenced result is not moved implicitly on return, so the move is spelled out to
    // hand the connection over.
    return std::move(*conn);
  }

  static void check(const Status& s) {
    if (!s) throw std::runtime_error(s.error().message);
  }

  template <class... Args>
  static void run(db::Statement& stmt, const Args&... args) {
    // A statement that has been stepped must be reset before it accepts new values, so this comes
    // first even though the first use does not need it.
    check(stmt.reset());
    check(stmt.bind_all(args...));
    // The statements used here return no rows, so a single step carries out the whole insert.
    auto done = stmt.step();
    if (!done) throw std::runtime_error(done.error().message);
  }

  db::Statement prepare(std::string_view sql) {
    auto stmt = conn_.prepare(sql);
    if (!stmt) throw std::runtime_error(stmt.error().message);
    return std::move(*stmt);
  }

  // Inserts each wedding before the rows that refer to it, and each session before its messages.
  // Any failure throws before COMMIT, so a partly filled register is never handed out.
  void fill() {
    static const char* brides[] = {"Ayşe", "Elif", "Zeynep", "Merve", "Büşra", "Esra", "Derya", "Ece", "Selin",
                                   "Gizem", "Cansu", "İrem", "Şeyma", "Gül", "Özge", "Tuğba", "Nazlı", "Deniz"};
    static const char* grooms[] = {"Mehmet", "Ahmet", "Mustafa", "Emre", "Burak", "Can", "Oğuz", "Kerem", "Murat",
                                   "Serkan", "Hakan", "İlker", "Çağrı", "Onur", "Barış", "Yusuf", "Ali", "Umut"};
    static const char* surnames[] = {"Yılmaz", "Kaya", "Demir", "Şahin", "Çelik", "Yıldız", "Aydın", "Öztürk",
                                     "Arslan", "Doğan", "Kılıç", "Aslan", "Koç", "Kurt", "Özdemir", "Polat", "Er"};
    // 100 venues of four kinds (about 45 weddings each), and the import's placeholder.
    static const char* places[] = {"Kristal", "Saray", "Deniz", "Boğaz", "Çamlıca", "Lale", "Beyaz", "Mavi", "Zümrüt",
                                   "Yalı", "Park", "Kır", "Gül", "Elit", "Sahil", "Kule", "Marmara", "Anadolu",
                                   "Florya", "Sapanca", "Bebek", "Moda", "Kalamış", "Tarabya", "Ortaköy"};
    static const char* kinds[] = {"Otel", "Bahçe", "Davet Salonu", "Köşk"};
    static const char* halls[] = {"A Salonu", "B Salonu", "Teras", "Kristal Salon", "Havuz Başı", "Balo Salonu"};
    // The fixed seed gives the same sequence of draws in each run, so timings of one build compare
    // over the same names and dates. The ids come from new_uuid_v4 and not from this generator.
    // Adding or removing a draw changes all the data after it.
    std::mt19937 random(2026);
    // The list is taken by reference so that it stays an array and std::size can count it.
    auto pick = [&](const auto& list) { return std::string(list[random() % std::size(list)]); };

    // Without one transaction around everything, each insert would commit by itself, which is far
    // slower for this many rows.
    check(conn_.execute_batch("BEGIN"));
    auto wedding = prepare(
        "INSERT INTO weddings (id, date, time, venue, hall, bride_name, groom_name, email_primary, phone_primary,"
        " status, created_at, updated_at) VALUES (?1,?2,'18:00',?3,?4,?5,?6,?7,?8,'ready',?9,?9)");
    // A wedding's 400 files in one statement: 14 of every 20 photos, 5 videos, 1 document.
    auto files = prepare(
        "INSERT INTO file_index (id, wedding_id, full_path, filename, extension, size_bytes, file_type, indexed_at)\n"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?3 - 1),\n"
        "  k(i, ext, type) AS (SELECT i, CASE WHEN i % 20 < 14 THEN 'jpg' WHEN i % 20 < 19 THEN 'mp4' ELSE 'pdf' END,\n"
        "                             CASE WHEN i % 20 < 14 THEN 'photo' WHEN i % 20 < 19 THEN 'video' ELSE 'document' END\n"
        "                      FROM n)\n"
        "SELECT ?1 || '-' || i, ?1, ?2 || 'DSC_' || (10000 + i) || '.' || ext, 'DSC_' || (10000 + i) || '.' || ext, ext,\n"
        "       1000000 + (i * 7919 + ?4) % 50000000, type, '2026-01-01T00:00:00+00:00' FROM k");
    auto folder = prepare("INSERT INTO wedding_folders (id, wedding_id, path, label) VALUES (?1,?2,?3,'Ana klasör')");
    auto session = prepare(
        "INSERT INTO message_sessions (id, channel, sender_id, wedding_id, state) VALUES (?1,'email',?2,?3,'VERIFIED')");
    auto message = prepare("INSERT INTO messages (id, session_id, direction, content, created_at) VALUES (?1,?2,?3,?4,?5)");
    auto delivery = prepare("INSERT INTO deliveries (id, wedding_id, status, created_at) VALUES (?1,?2,'sent',?3)");
    auto activity = prepare(
        "INSERT INTO activity_log (id, wedding_id, event_type, message, created_at) VALUES (?1,?2,'delivery_sent',?3,?4)");

    for (int i = 0; i < kWeddings; ++i) {
      const std::string id = new_uuid_v4();
      ids_.push_back(id);
      // Wedding 0 gets the date, venue, hall and couple written in kTargetText; the two must be
      // changed together.
      const bool target = i == 0;
      const int year = 2020 + static_cast<int>(random() % 8);
      // Days stop at 28 so that every month gives a valid date. Years run from 2020 to 2027.
      const std::string date = target ? "2026-06-24"
                                      : std::to_string(year) + "-" + two(1 + random() % 12) + "-" + two(1 + random() % 28);
      // About one wedding in ten stands for an import: it gets the placeholder venue, no hall, and
      // a contact address and number shared by all imports.
      const bool imported = !target && random() % 10 == 0;
      const std::string venue = target ? "Grand Hotel" : imported ? "Düğün" : pick(places) + " " + pick(kinds);
      // The condition groups as (not imported and an odd draw), so about half of the other
      // weddings have a hall and the rest have none.
      const std::optional<std::string> hall =
          target ? "A Salonu" : !imported && random() % 2 ? std::optional(pick(halls)) : std::nullopt;
      const std::string bride = target ? "Nazlı Kaya" : pick(brides) + " " + pick(surnames);
      const std::string groom = target ? "Mehmet Demir" : pick(grooms) + " " + pick(surnames);
      // The number grows with i, from +905321000000 for wedding 0 to +905321004999 for the last,
      // so weddings that are not imports have distinct contacts.
      run(wedding, id, date, venue, hall, bride, groom,
          imported ? "beklemede@musteri-yok.local" : "cift" + std::to_string(i) + "@example.com",
          imported ? "+900000000000" : "+90532" + std::to_string(1000000 + i), "2026-01-01T00:00:00+00:00");
      // The closing slash matters: the insert into file_index appends the file name directly to
      // this path.
      const std::string root = "/media/studio/Arsiv/" + std::to_string(i) + " " + date + " " + bride + " & " + groom + "/";
      run(folder, id + "-folder", id, root);
      // One call writes 20 blocks of 20 files: 280 photos, 100 videos and 20 documents. The last
      // value shifts the sizes: with 0, file 1 has 1,007,919 bytes. Sizes stay between 1,000,000
      // and 50,999,999.
      run(files, id, root, kFilesPerWedding, static_cast<std::int64_t>(random() % 1'000'000));
      for (int s = 0; s < kSessionsPerWedding; ++s) {
        const std::string sid = id + "-s" + std::to_string(s);
        // The four sessions of a wedding share one sender and differ only in their id.
        run(session, sid, "musteri" + std::to_string(i) + "@example.com", id);
        for (int m = 0; m < kMessagesPerSession; ++m) {
          // Even messages come in and odd ones go out, five of each per session. All carry the
          // same time, so created_at gives no order among them.
          run(message, sid + "-" + std::to_string(m), sid, m % 2 ? "out" : "in",
              "Merhaba, " + date + " tarihli düğünümüzün fotoğrafları için yazıyorum.", "2026-01-01T00:00:00+00:00");
        }
      }
      for (int d = 0; d < 2; ++d) run(delivery, id + "-d" + std::to_string(d), id, "2026-01-01T00:00:00+00:00");
      run(activity, id + "-a", id, "Teslimat gönderildi", "2026-01-01T00:00:00+00:00");
    }
    // Only after this can a second connection opened on file() see the rows.
    check(conn_.execute_batch("COMMIT"));
  }

  // Pads to two digits, so 6 becomes "06" and dates keep the form 2026-06-24. It does not shorten
  // larger numbers.
  static std::string two(unsigned v) { return (v < 10 ? "0" : "") + std::to_string(v); }

  BenchDir dir_;  // declared first: removed after the connection is closed
  db::Connection conn_;
  std::vector<std::string> ids_;
};

}  // namespace velmora::bench
