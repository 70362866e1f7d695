// The message-session commands of the messages page: the conversation list (filtered by
// the mail filter's sender test), one conversation, editing and deleting a message, and
// deleting a whole conversation, the studio's own message into a conversation (sent by
// e-mail or WhatsApp after the lock is released), and a customer message fed in. Edits and deletions empty the dashboard cache.
#pragma once

#include <string>

#include "commands/call.hpp"
#include "core/result.hpp"

namespace velmora::commands {

[[nodiscard]] Result<std::string> list_sessions(const Call& call);
[[nodiscard]] Result<std::string> get_session_messages(const Call& call);
[[nodiscard]] Result<std::string> update_message(const Call& call);
[[nodiscard]] Result<std::string> delete_message(const Call& call);
[[nodiscard]] Result<std::string> delete_session(const Call& call);
[[nodiscard]] Result<std::string> send_session_message(const Call& call);
// A customer message fed into the conversation (on the blocking pool).
[[nodiscard]] Result<HandOff> process_inbound_message(const Call& call);

}  // namespace velmora::commands
