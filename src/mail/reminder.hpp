// Download reminders: one e-mail per sent delivery that was never downloaded nor
// reminded, whose link expires within the next two days and whose customer has a real
// address; the stamp reminder_sent_at and the two log rows take it out of every later
// pass. The mail poller runs one pass per cycle.
//
// A failed e-mail prints one line and that delivery waits 30 minutes. When the failure is
// the mail server's as a whole (no connection, TLS, time-out, refused login) the pass also
// ends there and passes pause for 30 minutes, instead of trying every customer in turn. A
// reminder whose e-mail went out but whose stamp failed is only stamped later, never sent
// twice. The pass stops between two reminders once the running flag clears.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/db_handle.hpp"
#include "texts/vocabulary.hpp"

namespace velmora::mail {

inline constexpr std::chrono::seconds kReminderWindow{172'800};
inline constexpr std::chrono::minutes kReminderBackOff{30};

struct ReminderCandidate {
  std::string id;  // the delivery's
  std::string wedding_id;
  std::string link_url;
  std::string email_primary;
  std::optional<std::string> bride_name;
  std::optional<std::string> groom_name;
};

// What the passes remember for the life of the poller thread.
struct ReminderMemory {
  std::unordered_map<std::string, TimePoint> waiting;  // delivery id -> not before
  std::optional<TimePoint> paused_until;
  std::unordered_set<std::string> sent_unstamped;
};

// The candidates of the reminder query in its order; a row that cannot be read (a NULL
// link among them) is skipped, and a failing step ends the list with the rows read so far.
[[nodiscard]] std::vector<ReminderCandidate> collect_reminder_candidates(db::Statement& rows);

// "Ayşe & Mehmet", the one name given, else the kind's record noun; blank names count as
// none.
[[nodiscard]] std::string reminder_label(const ReminderCandidate& c, const texts::WorkspaceVocabulary& v);
[[nodiscard]] std::string reminder_subject(std::string_view label);
[[nodiscard]] std::string reminder_body(std::string_view label, const texts::WorkspaceVocabulary& v,
                                        std::string_view link, std::string_view photographer);

struct ReminderOptions {
  const Clock* clock = &system_clock();
  const std::atomic<bool>* running = nullptr;  // none: never stops early
};

// Fails only on a database failure of the query or of a stamp.
Status send_download_reminders(db::DbHandle& db, ReminderMemory& memory, const ReminderOptions& options = {});

}  // namespace velmora::mail
