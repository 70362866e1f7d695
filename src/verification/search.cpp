/*
 * Picks the wedding record that a session's conversation points to and words the question to ask
 * when none stands out. The session's inbound messages are joined into one search text by
 * recent_inbound_texts, which both search_session_wedding and confirm_session_wedding feed to the
 * matcher. The first ranks candidates and passes them through a row of checks to an outcome, which
 * search_reply turns into text; the second tests one wedding already chosen. The search takes the
 * database lock anew for each read, while the confirmation holds a single lock from its first read
 * to its return.
 */
#include "verification/search.hpp"

#include <algorithm>
#include <vector>

#include "text/turkish.hpp"
#include "verification/sessions.hpp"
#include "wedding/contacts.hpp"
#include "wedding/matcher.hpp"
#include "wedding/ranking.hpp"
#include "wedding/repository.hpp"

namespace velmora::verification {

namespace {

using Kind = SessionSearchOutcome::Kind;

texts::MissingFields missing_of(const wedding::SearchTextAssessment& a) {
  return {.date = a.missing_date, .venue = a.missing_venue, .names = a.missing_names};
}

// What a clarification asks for: the details the text lacks; when it seemed to hold them
// all and still did not single one record out, the names once more and the venue (the
// detail instead, when the candidates share their venue).
texts::MissingFields asked_fields(const wedding::SearchTextAssessment& a, bool same_venue = false) {
  // With only the date missing, the result asks for the date alone. With nothing missing it asks
  // for venue and names, or just names when same_venue is true; the fallback never adds the date.
  texts::MissingFields f = missing_of(a);
  if (!f.date && !f.venue && !f.names) {
    f.venue = !same_venue;
    f.names = true;
  }
  return f;
}

// Wedding and score keep their defaults here, so a clarification never carries the record that
// nearly matched.
SessionSearchOutcome clarify(const wedding::SearchTextAssessment& a, bool same_venue = false, bool same_date = false) {
  return {.kind = Kind::clarify, .flags = asked_fields(a, same_venue), .same_venue = same_venue,
          .same_date = same_date};
}

// Venues compared in the one fold of names and venues: «Çırağan» and «ciragan» are one.
bool neighbours_share_a_venue(const std::vector<records::WeddingMatch>& candidates) {
  // Only candidates next to each other in the ranking are compared, so venues ranked A, B, A give
  // false. Starting at 1 also makes an empty or one-element list give false.
  for (std::size_t i = 1; i < candidates.size(); ++i)
    if (text::fold_turkish(candidates[i - 1].wedding.venue) == text::fold_turkish(candidates[i].wedding.venue))
      return true;
  return false;
}

// True when two or more of the candidates that the ambiguity is about (those within the
// gap of the best) are on the date the text names: only then is "several weddings on that
// date" the reason the search cannot choose.
bool close_candidates_share_the_date(const std::vector<records::WeddingMatch>& candidates,
                                     std::string_view search_text, const Clock& clock) {
  // This must come before front() below. The confirmation passes its candidates on without
  // checking for an empty list.
  if (candidates.empty()) return false;
  const auto parsed = wedding::parse_wedding_query(search_text, clock);
  if (!parsed.date || !wedding::is_calendar_date(*parsed.date)) return false;
  // The strict comparison with this floor mirrors the ambiguity test in search_session_wedding. If
  // the gap were 10 and the best score 80, a candidate at 75 would count and one at exactly 70
  // would not.
  const double floor = candidates.front().score - wedding::kAmbiguousGap;
  std::size_t on_the_date = 0;
  for (const records::WeddingMatch& m : candidates)
    if (m.score > floor && m.wedding.date == *parsed.date) ++on_the_date;
  return on_the_date >= 2;
}

bool has_placeholder_contact(const records::Wedding& w) {
  return w.email_primary == wedding::PLACEHOLDER_EMAIL || w.phone_primary == wedding::PLACEHOLDER_PHONE;
}

// The details the workspace kind needs before a record is accepted.
bool lacks_required_details(std::string_view preset, const wedding::SearchTextAssessment& a) {
  // The preset is normalised before it is compared, so the two literals below must be spelled as
  // normalize_workspace_kind returns them. Those two kinds do without names; any other kind needs
  // all three details.
  const std::string_view kind = wedding::normalize_workspace_kind(preset);
  if (kind == "real_estate" || kind == "architecture") return a.missing_date || a.missing_venue;
  return a.missing_date || a.missing_venue || a.missing_names;
}

}  // namespace

// Any failure while preparing, binding or stepping drops what was gathered so far and returns the
// current text alone, so a caller never searches on half a history. Stored messages after the
// tenth are not read; a later text takes part only as `current`.
std::string recent_inbound_texts(db::Connection& conn, std::string_view session_id, std::string_view current) {
  std::vector<std::string> taken;
  auto stmt = conn.prepare(
      "SELECT content FROM messages WHERE session_id = ?1 AND direction = 'inbound'\n"
      "         ORDER BY created_at ASC, rowid ASC LIMIT 10");
  if (!stmt) return std::string(current);
  if (!stmt->bind_all(session_id)) return std::string(current);
  while (true) {
    auto row = stmt->step();
    if (!row) return std::string(current);
    if (!*row) break;
    auto content = stmt->column_text(0);
    // A row whose content cannot be read is skipped rather than treated as a failed read. Repeats
    // are dropped by exact comparison, and the first occurrence keeps its place.
    if (content && std::find(taken.begin(), taken.end(), *content) == taken.end()) taken.push_back(std::move(*content));
  }
  // The message being handled may already be among the stored rows, and then it is not added
  // twice. Stored texts A, B, A with current B give "A B".
  if (std::find(taken.begin(), taken.end(), current) == taken.end()) taken.emplace_back(current);
  std::string joined;
  for (const std::string& t : taken) {
    if (!joined.empty()) joined += ' ';
    joined += t;
  }
  return joined;
}

// The checks run in a fixed order and the first one that fails decides the outcome: no candidates,
// two scores too close, low confidence, missing details, placeholder contact. Only a best
// candidate that passes them all is accepted.
Result<SessionSearchOutcome> search_session_wedding(db::DbHandle& db, const records::AppSettings& settings,
                                                    std::string_view session_id, std::string_view message,
                                                    const Clock& clock) {
  std::string search_text;
  {
    // The braces end each guard before the next lock is taken, so other work on the database can
    // come between the two reads.
    auto guard = db.lock();
    search_text = recent_inbound_texts(guard.conn(), session_id, message);
  }
  Result<std::vector<records::WeddingMatch>> candidates;
  {
    auto guard = db.lock();
    candidates = wedding::find_weddings_for_text(guard.conn(), search_text, clock);
  }
  if (!candidates) return std::unexpected(candidates.error());
  if (candidates->empty()) {
    // Only whether the register holds any wedding matters: one row is looked for.
    auto guard = db.lock();
    auto any = guard->query_row("SELECT EXISTS (SELECT 1 FROM weddings)",
                                [](const db::Statement& r) { return r.column_i64(0); });
    // A failed query is answered like an empty register, with no_records, and not as an error.
    return SessionSearchOutcome{.kind = !any || *any == 0 ? Kind::no_records : Kind::not_found};
  }
  const auto assessment = wedding::assess_search_text(search_text, clock);
  const records::WeddingMatch& best = candidates->front();
  // Closeness is judged before confidence, so even a high best score leads to a question when the
  // runner-up is near. With a gap of 10, scores 90 and 85 would ask, while 90 and 80 would go on
  // to the next check. The size test protects the access to the second element.
  if (candidates->size() >= 2 && best.score - (*candidates)[1].score < wedding::kAmbiguousGap)
    return clarify(assessment, neighbours_share_a_venue(*candidates),
                   close_candidates_share_the_date(*candidates, search_text, clock));
  if (!wedding::is_confident_match(message, search_text, best.score, clock)) return clarify(assessment);
  if (lacks_required_details(settings.workspace_preset, assessment)) return clarify(assessment);
  // One placeholder, e-mail or phone, is enough to demand the higher score: such a record is
  // refused at 59.9 and accepted at exactly 60.
  if (has_placeholder_contact(best.wedding) && best.score < kPlaceholderMinimumScore) return clarify(assessment);
  return SessionSearchOutcome{.kind = Kind::accepted, .wedding = best.wedding, .score = best.score};
}

std::string search_reply(const texts::WorkspaceVocabulary& v, const SessionSearchOutcome& outcome) {
  switch (outcome.kind) {
    case Kind::no_records:
      return texts::no_records_text(v);
    case Kind::not_found:
      return texts::record_not_found_text(v);
    // Both clarify and accepted end up here, so a caller has to deal with an accepted outcome
    // before asking for a reply.
    default:
      return texts::clarification_request_text(v, outcome.flags, outcome.same_venue, outcome.same_date);
  }
}

std::optional<std::string> confirm_session_wedding(const AppState& state, std::string_view session_id,
                                                   const std::optional<std::string>& wedding_id,
                                                   const records::AppSettings& settings, const Clock& clock,
                                                   std::string_view current) {
  const auto& v = texts::workspace_vocabulary(settings.workspace_preset);
  if (!wedding_id) return texts::nothing_found_text(v);
  auto guard = state.db->lock();
  // A session already verified for this same wedding skips the text match and needs only a
  // successful fetch of the record. If the state cannot be read, the code falls through to the
  // text match instead of letting the session pass.
  if (auto status = get_session_state(guard.conn(), session_id);
      status && status->state == SessionState::verified && status->wedding_id == wedding_id) {
    if (wedding::fetch_wedding(guard.conn(), *wedding_id)) return std::nullopt;
    return texts::nothing_found_text(v);
  }
  const std::string search_text = recent_inbound_texts(guard.conn(), session_id, current);
  const auto outcome =
      wedding::match_message_to_wedding(guard.conn(), settings.workspace_preset, search_text, *wedding_id, clock);
  auto asked = [&](bool several) {
    // Several records close together: the same-date sentence only when they share the date.
    bool same_date = false;
    // The candidates are searched again only for the ambiguous case. If that search fails,
    // same_date stays false and the reply does not claim that several weddings share the date.
    if (several)
      if (auto candidates = wedding::find_weddings_for_text(guard.conn(), search_text, clock))
        same_date = close_candidates_share_the_date(*candidates, search_text, clock);
    return texts::clarification_request_text(v, asked_fields(wedding::assess_search_text(search_text, clock)), several,
                                             same_date);
  };
  // An empty optional means the session may be served, and here only Confirmed produces it. The
  // last branch takes every other alternative, so a new outcome type would compile without a
  // change and ask for clarification.
  return std::visit(
      [&]<class O>(const O& o) -> std::optional<std::string> {
        namespace out = wedding::outcome;
        if constexpr (std::is_same_v<O, out::NeedDetails>)
          return texts::clarification_request_text(v, asked_fields(o.assessment), false, false);
        else if constexpr (std::is_same_v<O, out::NoMatch>)
          return texts::record_not_found_text(v);
        else if constexpr (std::is_same_v<O, out::Ambiguous>)
          return asked(true);
        else if constexpr (std::is_same_v<O, out::Confirmed>)
          return std::nullopt;
        else
          return asked(false);
      },
      outcome);
}

}  // namespace velmora::verification
