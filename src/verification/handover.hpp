// The hand-over to a verified customer: re-check that the session may be served for the
// wedding, re-index its folders, make a delivery of every file with a public link, send
// the delivery e-mail where the channel calls for one, answer with the download and
// gallery links, and mark the session DELIVERED. A session already delivered, or being
// handed over on another road at this moment, gets no second delivery.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/clock.hpp"
#include "records/command_results.hpp"
#include "texts/conversation_texts.hpp"
#include "verification/session_reply.hpp"

namespace velmora::verification {

// A failed hand-over: what kind of failure (for the customer's reply) and its message
// (for the studio and stderr).
struct HandOverError {
  texts::DeliveryFailure kind = texts::DeliveryFailure::internal;
  std::string message;
};

// Takes the database lock itself: call it without holding it. The session's DELIVERED
// state and the reply are stored before the delivery e-mail goes out (with `inbound`, the
// customer's message still to be stored); the e-mail's outcome is recorded on the
// delivery (email_sent_at, or email_error).
[[nodiscard]] std::expected<records::InboundMessageResult, HandOverError> deliver_to_customer(
    const AppState& state, std::string_view session_id, std::string_view channel, std::string_view sender,
    const std::optional<std::string>& wedding_id, bool suppress_email, const Clock& clock = system_clock(),
    InboundRecord* inbound = nullptr);

// The customer's reply to a failed hand-over (the detail of an internal one goes to stderr).
[[nodiscard]] std::string customer_delivery_error_text(const HandOverError& error,
                                                       const texts::WorkspaceVocabulary& vocabulary);

}  // namespace velmora::verification
