// The session state machine: one step of a customer's conversation per message that
// the inbound entry does not settle itself. It reads the session's state and wedding,
// searches the wedding, checks the sender against its contacts, issues a code, or hands
// the delivery over, writes the new state with its reply, and answers the outcome.
//
//   IDLE → WEDDING_SEARCH (details missing) → WEDDING_CONFIRMED (found) → OTP_PENDING
//   (code out) → VERIFIED (right code, chat or form) → DELIVERED (hand-over)
//
// A WhatsApp sender whose number is on the record goes from the search to VERIFIED and
// DELIVERED in one message. No unverified sender changes a record's contacts: a record
// still holding the placeholder address answers every sender that it has no usable
// address, and a placeholder phone takes a WhatsApp number only once that sender has
// answered the code sent to the registered address.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "records/app_settings.hpp"
#include "records/command_results.hpp"
#include "records/weddings.hpp"
#include "verification/conversation.hpp"

namespace velmora::verification {

// Call without the database lock held. Fails on a database failure and on a failed
// hand-over (unanswered; the session stays VERIFIED).
[[nodiscard]] Result<records::InboundMessageResult> run_session_state_machine(
    const AppState& state, std::string_view session_id, std::string_view channel, std::string_view sender,
    std::string_view message, const records::AppSettings& settings, const Clock& clock = system_clock(),
    std::shared_ptr<InboundRecord> inbound = nullptr);

// Issues a code for record `record` (its e-mail as now stored) when the verification page
// can be reached, else answers the notice and stays in `staying`; so does a request of
// somebody who is not the record's contact once three such codes went out for it within
// the hour. `prefix` opens the reply.
[[nodiscard]] Result<records::InboundMessageResult> code_step(const Conversation& c, const records::Wedding& record,
                                                              const std::optional<std::string>& result_wedding,
                                                              std::string_view staying, std::string_view prefix = {});

}  // namespace velmora::verification
