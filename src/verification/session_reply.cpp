#include "verification/session_reply.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "mail/compositions.hpp"
#include "relay/whatsapp_send.hpp"

namespace velmora::verification {

Result<PendingReply> store_session_reply(db::Connection& conn, std::string_view channel, std::string_view recipient,
                                         std::string_view session_id, std::string_view reply, bool suppress_email,
                                         const std::optional<StateWrite>& write, const Clock& clock) {
  auto stored = db::in_savepoint(conn, [&](db::Connection& c) -> Status {
    if (write)
      if (auto written = set_session_state(c, session_id, write->state, write->wedding_id, clock); !written)
        return written;
    return insert_session_message(c, session_id, "outbound", reply, clock);
  });
  if (!stored) return std::unexpected(stored.error());
  return PendingReply{std::string(channel), std::string(recipient), std::string(reply), suppress_email};
}

void send_stored_reply(const records::AppSettings& settings, const PendingReply& reply) {
  if (reply.channel == "whatsapp") {
    if (auto sent = relay::send_whatsapp_message(settings, reply.recipient, reply.text); !sent)
      fmt::print(stderr, "WhatsApp cevabı gönderilemedi ({}): {}\n", reply.recipient, sent.error().message);
  } else if (reply.channel == "email" && !reply.suppress_email) {
    if (auto sent = mail::send_reply_email(settings, reply.recipient, reply.text, mail::MailOrigin::conversation);
        !sent)
      fmt::print(stderr, "Müşteri cevap e-postası gönderilemedi ({}): {}\n", reply.recipient, sent.error().message);
  }
}

}  // namespace velmora::verification
