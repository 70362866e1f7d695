// What every step of a customer conversation carries (the shared state, the session, the
// channel, the sender as received, the settings read once for the message, the clock and
// the customer's message until the first answer stores it), and the one way a step
// answers: write the state, the message and the reply in one locked savepoint, then send
// the reply with the lock released.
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
#include "texts/vocabulary.hpp"
#include "verification/session_reply.hpp"

namespace velmora::verification {

struct Conversation {
  const AppState& state;
  std::string session_id;
  std::string channel;
  std::string sender;  // as received: the replies' recipient
  records::AppSettings settings;
  const Clock& clock;
  std::shared_ptr<InboundRecord> inbound;  // none for a conversation no message started

  [[nodiscard]] const texts::WorkspaceVocabulary& vocabulary() const {
    return texts::workspace_vocabulary(settings.workspace_preset);
  }
  // The customer's message while it is not stored yet: what the search texts add.
  [[nodiscard]] std::string_view unstored_message() const {
    return inbound && !inbound->stored ? std::string_view(inbound->content) : std::string_view();
  }
};

// Writes `write` and stores `reply` (with the customer's message when it is still to be
// stored) under the lock, sends it after, and answers the step's result with
// `result_state` and `result_wedding`.
[[nodiscard]] Result<records::InboundMessageResult> answer(const Conversation& c, std::string reply,
                                                           std::string_view result_state,
                                                           std::optional<std::string> result_wedding,
                                                           const std::optional<StateWrite>& write = std::nullopt,
                                                           bool suppress_email = false);

// The result of a step that answered `reply`.
[[nodiscard]] records::InboundMessageResult answered(const Conversation& c, std::string reply,
                                                     std::string_view result_state,
                                                     std::optional<std::string> result_wedding);

}  // namespace velmora::verification
