/*
 * Finishes a conversation step: it stores the reply, sends it and builds the result for the
 * caller. Storing happens under the database lock and sending after its release, so a slow
 * delivery does not hold up other database users.
 */
#include "verification/conversation.hpp"

#include "db/db_handle.hpp"

namespace velmora::verification {

// `write` is the state change to store with the reply, or none. The customer's message travels
// along as a pointer that may be null, for a conversation no message started.
Result<records::InboundMessageResult> answer(const Conversation& c, std::string reply, std::string_view result_state,
                                             std::optional<std::string> result_wedding,
                                             const std::optional<StateWrite>& write, bool suppress_email) {
  Result<PendingReply> pending;
  {
    auto guard = c.state.db->lock();
    pending = store_session_reply(guard.conn(), c.channel, c.sender, c.session_id, reply, suppress_email, write,
                                  c.clock, c.inbound.get());
  }
  // If storing fails, nothing is sent, so the customer does not receive a reply the database has
  // no record of.
  if (!pending) return std::unexpected(pending.error());
  send_stored_reply(*c.state.db, c.settings, *pending);
  // `reply` is moved only here, after the storing call has used it.
  return answered(c, std::move(reply), result_state, std::move(result_wedding));
}

// Only builds the value; it neither stores nor sends, so it also suits a step whose reply has
// already been handled.
records::InboundMessageResult answered(const Conversation& c, std::string reply, std::string_view result_state,
                                       std::optional<std::string> result_wedding) {
  return records::InboundMessageResult{.session_id = c.session_id,
                                       .reply = std::move(reply),
                                       .state = std::string(result_state),
                                       .wedding_id = std::move(result_wedding),
                                       .delivery_id = std::nullopt};
}

}  // namespace velmora::verification
