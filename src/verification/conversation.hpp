// What every step of a customer conversation carries (the shared state, the session, the
// channel, the sender as received, the settings read once for the message and the
// clock), and the one way a step answers: write the state and store the reply in one
// locked stretch, then send the reply with the lock released.
#pragma once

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

  [[nodiscard]] const texts::WorkspaceVocabulary& vocabulary() const {
    return texts::workspace_vocabulary(settings.workspace_preset);
  }
};

// Writes `write` and stores `reply` under the lock, sends it after, and answers the
// step's result with `result_state` and `result_wedding`.
[[nodiscard]] Result<records::InboundMessageResult> answer(const Conversation& c, std::string reply,
                                                           std::string_view result_state,
                                                           std::optional<std::string> result_wedding,
                                                           const std::optional<StateWrite>& write = std::nullopt,
                                                           bool suppress_email = false);

}  // namespace velmora::verification
