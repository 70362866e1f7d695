/*
 * Turns a verified session into a delivery: it checks, builds the links, stores the outcome and
 * only then sends. deliver_to_customer holds the hand-over mark for its whole run but takes the
 * database lock in short separate blocks, so that mail goes out without it. A refusal comes back
 * as a HandOverError, whose kind customer_delivery_error_text turns into the customer's reply.
 * Once DELIVERED is stored, a failed delivery e-mail is printed and no longer fails the call.
 */
#include "verification/handover.hpp"

#include <fmt/format.h>

#include <cstdio>

#include "db/db_handle.hpp"
#include "db/settings.hpp"
#include "delivery/delivery_service.hpp"
#include "delivery/delivery_store.hpp"
#include "delivery/links.hpp"
#include "tunnel/public_base_world.hpp"
#include "mail/compositions.hpp"
#include "scanner/indexer.hpp"
#include "texts/customer_texts.hpp"
#include "texts/reply_texts.hpp"
#include "verification/contact.hpp"
#include "verification/guards.hpp"
#include "verification/search.hpp"
#include "verification/session_reply.hpp"
#include "verification/sessions.hpp"
#include "wedding/repository.hpp"

namespace velmora::verification {

namespace {

using texts::DeliveryFailure;

std::unexpected<HandOverError> failed(DeliveryFailure kind, std::string message) {
  return std::unexpected(HandOverError{kind, std::move(message)});
}

}  // namespace

std::expected<records::InboundMessageResult, HandOverError> deliver_to_customer(
    const AppState& state, std::string_view session_id, std::string_view channel, std::string_view sender,
    const std::optional<std::string>& given_wedding, bool suppress_email, const Clock& clock, InboundRecord* inbound) {
  // The mark is taken before the state is read below. In the other order a second caller could
  // read the old state, get the mark once the first hand-over ends, and deliver again.
  const HandoverMark mark(*state.conversations, std::string(session_id));
  if (!mark.held()) return failed(DeliveryFailure::already_delivered, "Bu oturumun teslimatı sürüyor.");

  // Steps 1 to 3, under the lock.
  records::AppSettings settings;
  records::Wedding wedding;
  std::string wedding_id;
  {
    auto guard = state.db->lock();
    settings = db::load_settings(guard.conn());
    const auto& v = texts::workspace_vocabulary(settings.workspace_preset);
    auto status = get_session_state(guard.conn(), session_id);
    if (status && status->state == SessionState::delivered)
      return failed(DeliveryFailure::already_delivered, "Bu oturumun teslimatı yapıldı.");
    // A wedding named by the caller wins over the one stored on the session.
    if (given_wedding) wedding_id = *given_wedding;
    else if (status && status->wedding_id) wedding_id = *status->wedding_id;
    else return failed(DeliveryFailure::no_wedding, texts::nothing_found_text(v));
    auto read = wedding::fetch_wedding(guard.conn(), wedding_id);
    if (!read) return failed(DeliveryFailure::internal, read.error().message);
    wedding = std::move(*read);
  }

  // Steps 5 to 12, without it.
  const std::string_view unstored =
      inbound && !inbound->stored ? std::string_view(inbound->content) : std::string_view();
  // The current message may not be in the database yet, so its text is passed along separately.
  // This check and the contact check come before create_delivery, so that a refusal leaves no
  // delivery behind.
  if (auto objection = confirm_session_wedding(state, session_id, wedding_id, settings, clock, unstored))
    return failed(DeliveryFailure::customer_text, std::move(*objection));
  if (const ContactCheck check = check_contact(wedding, channel, sender); check.missing)
    return failed(DeliveryFailure::customer_text, check.message);
  (void)scanner::index_wedding_files(state, wedding_id, clock);
  // The result of the indexing is ignored, so a failed run does not stop the hand-over. The base
  // address is settled first because the delivery and the gallery link are both built with it.
  auto base = tunnel::resolve_public_link(state, settings);
  if (!base) return failed(DeliveryFailure::public_link, base.error().message);
  auto made = delivery::create_delivery(state, wedding_id, std::string(session_id), channel, *base, std::nullopt);
  // An empty wedding is told apart by the message text alone: if create_delivery's wording and
  // kNoFilesMessage ever differed, it would be reported as an internal failure.
  if (!made)
    return failed(made.error().message == delivery::kNoFilesMessage ? DeliveryFailure::no_files
                                                                      : DeliveryFailure::internal,
                  made.error().message);
  const records::Delivery& delivery = *made;
  delivery::MediaCounts counts;
  {
    auto guard = state.db->lock();
    counts = delivery::delivered_media_counts(guard.conn(), delivery);
  }
  const auto& v = texts::workspace_vocabulary(settings.workspace_preset);
  const std::string label = texts::format_couple_label(v, wedding);
  const std::string link = delivery.link_url.value_or("");
  const std::string gallery = delivery::build_gallery_link(state.download_secret, wedding_id, *base, clock.now());
  const std::string reply = texts::verified_delivery_reply(v, wedding, counts.photos, counts.videos, link, gallery);

  // Before anything is sent: the state, the reply (waiting for the delivery e-mail where
  // one goes out), the customer's message and the mark of the delivery e-mail on its
  // way, in one savepoint.
  const bool mails_delivery = !suppress_email && channel != "whatsapp";
  Result<PendingReply> pending;
  {
    auto guard = state.db->lock();
    pending = db::in_savepoint(guard.conn(), [&](db::Connection& conn) -> Result<PendingReply> {
      // An error from the mark leaves the lambda before the reply is stored, and nothing has been
      // sent by then.
      if (mails_delivery)
        if (auto marked = delivery::mark_delivery_email_sending(conn, delivery.id); !marked)
          return std::unexpected(marked.error());
      return store_session_reply(conn, channel, sender, session_id, reply, suppress_email,
                                 StateWrite{SessionState::delivered, wedding_id}, clock, inbound,
                                 mails_delivery ? ReplyWait::delivery_mail : ReplyWait::none);
    });
  }
  if (!pending) return failed(DeliveryFailure::internal, pending.error().message);

  // The delivery e-mail, its outcome recorded on the delivery; the reply is e-mailed only
  // when it did not go out.
  if (mails_delivery) {
    // On the e-mail channel the mail goes to the address that wrote; on another channel it goes to
    // the wedding's primary address. WhatsApp never reaches this block.
    const std::string recipient(channel == "email" ? sender : std::string_view(wedding.email_primary));
    auto mailed = mail::send_delivery_email(settings, recipient, label, static_cast<std::uint64_t>(counts.photos),
                                            static_cast<std::uint64_t>(counts.videos), link,
                                            mail::MailOrigin::conversation);
    if (!mailed) fmt::print(stderr, "Delivery email failed: {}\n", mailed.error().message);
    // After a sent delivery e-mail the reply is not mailed as well; after a failed one the flag is
    // false and the reply carries the links instead. The caller's own suppress_email is false
    // here, so no wish of the caller is overwritten.
    pending->suppress_email = mailed.has_value();
    // The lock is taken only after the mail call has ended, and goes with this block, before
    // send_stored_reply is given the database handle.
    auto guard = state.db->lock();
    const std::optional<std::string> error = mailed ? std::nullopt : std::optional(mailed.error().message);
    if (auto recorded = delivery::record_delivery_email_result(guard.conn(), delivery.id, mailed.has_value(), error);
        !recorded)
      fmt::print(stderr, "Teslimat e-postası sonucu kaydedilemedi: {}\n", recorded.error().message);
  }
  send_stored_reply(*state.db, settings, *pending);
  return records::InboundMessageResult{.session_id = std::string(session_id),
                                       .reply = reply,
                                       .state = "DELIVERED",
                                       .wedding_id = wedding_id,
                                       .delivery_id = delivery.id};
}

std::string customer_delivery_error_text(const HandOverError& error, const texts::WorkspaceVocabulary& vocabulary) {
  if (error.kind == DeliveryFailure::internal) fmt::print(stderr, "Teslimat başarısız: {}\n", error.message);
  return texts::customer_delivery_error_text(error.kind, error.message, vocabulary);
}

}  // namespace velmora::verification
