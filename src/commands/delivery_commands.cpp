#include "commands/delivery_commands.hpp"

#include "commands/json_out.hpp"
#include "core/clock.hpp"
#include "core/ids.hpp"
#include "db/settings.hpp"
#include "delivery/delivery_service.hpp"
#include "delivery/delivery_store.hpp"
#include "delivery/links.hpp"
#include "tunnel/public_base_world.hpp"
#include "mail/compositions.hpp"
#include "records/command_results.hpp"
#include "scanner/indexer.hpp"
#include "text/unicode.hpp"
#include "texts/customer_texts.hpp"
#include "wedding/contacts.hpp"
#include "wedding/repository.hpp"

namespace velmora::commands {

namespace {

using records::AppSettings;
using records::Delivery;

AppSettings settings_now(const AppState& state) {
  auto db = state.db->lock();
  return db::load_settings(db.conn());
}

// A customer address that no delivery e-mail may go to: the placeholder, anything on its
// domain, or no address at all.
bool refused_customer_address(const std::string& address) {
  const std::string_view placeholder = wedding::PLACEHOLDER_EMAIL;
  const std::string_view domain = placeholder.substr(placeholder.find('@') + 1);
  return address == placeholder || address.find(domain) != std::string::npos ||
         address.find('@') == std::string::npos;
}

// Settings, then the public address, before the hand-off.
Result<std::string> public_address(const AppState& state) {
  return tunnel::resolve_public_link(state, settings_now(state));
}

Result<records::Wedding> load_wedding(const AppState& state, std::string_view id) {
  auto db = state.db->lock();
  return wedding::fetch_wedding(db.conn(), id);
}

JobResult test_delivery(const AppState& state, const std::string& wedding_id,
                        const AppSettings& settings, const std::string& base,
                        const std::optional<std::vector<std::string>>& file_ids) {
  auto wedding = load_wedding(state, wedding_id);
  if (!wedding) return std::unexpected(wedding.error());
  const auto& vocabulary = texts::workspace_vocabulary(settings.workspace_preset);
  if (vocabulary.kind == "wedding" && (text::is_blank(wedding->date) || text::is_blank(wedding->venue)))
    return fail("Düğün teslimatı için kayıtta tarih ve mekan alanları dolu olmalı. Kaydı düzenleyip "
                "tekrar deneyin.");
  if (refused_customer_address(wedding->email_primary))
    return fail("Müşteri e-postası tanımlı değil. Kaydı düzenleyip geçerli bir Gmail/e-posta adresi "
                "girin (beklemede@… olmamalı).");
  (void)scanner::index_wedding_files(state, wedding_id);
  auto made = delivery::create_delivery(state, wedding_id, std::nullopt, "email", base, file_ids);
  if (!made) return std::unexpected(made.error());
  const std::string label = texts::format_couple_label(vocabulary, *wedding);
  if (!made->link_url) return fail("İndirme linki oluşturulamadı.");
  delivery::MediaCounts counts;
  {
    auto db = state.db->lock();
    counts = delivery::delivered_media_counts(db.conn(), *made);
    if (auto marked = delivery::mark_delivery_email_sending(db.conn(), made->id); !marked)
      return std::unexpected(marked.error());
  }
  const auto sent = mail::send_delivery_email(settings, wedding->email_primary, label,
                                              static_cast<std::uint64_t>(counts.photos),
                                              static_cast<std::uint64_t>(counts.videos), *made->link_url);
  records::TestDeliveryResult result;
  {
    auto db = state.db->lock();
    const std::optional<std::string> error = sent ? std::nullopt : std::optional(sent.error().message);
    if (auto recorded = delivery::record_delivery_email_result(db.conn(), made->id, sent.has_value(), error);
        !recorded)
      return std::unexpected(recorded.error());
    auto stored = delivery::get_delivery(db.conn(), made->id);
    if (!stored) return std::unexpected(stored.error());
    result.delivery = std::move(*stored);
    result.email_sent = sent.has_value();
    result.email_error = error;
  }
  return records::test_delivery_result_to_json(result);
}

JobResult resend(const AppState& state, const std::string& delivery_id) {
  records::Wedding wedding;
  AppSettings settings;
  delivery::MediaCounts counts;
  {
    auto db = state.db->lock();
    auto d = delivery::get_delivery(db.conn(), delivery_id);
    if (!d) return std::unexpected(d.error());
    if (d->status != "sent")
      return fail("Yalnızca tamamlanmış teslimatların e-postası yeniden gönderilebilir.");
    auto w = wedding::fetch_wedding(db.conn(), d->wedding_id);
    if (!w) return std::unexpected(w.error());
    wedding = std::move(*w);
    counts = delivery::delivered_media_counts(db.conn(), *d);
    settings = db::load_settings(db.conn());
  }
  auto base = tunnel::resolve_public_link(state, settings);
  if (!base) return std::unexpected(base.error());
  auto renewed = delivery::refresh_delivery_link_cmd(state, delivery_id, *base);
  if (!renewed) return std::unexpected(renewed.error());
  if (!renewed->link_url) return fail("İndirme linki bulunamadı.");
  if (refused_customer_address(wedding.email_primary))
    return fail("Geçerli müşteri e-postası tanımlı değil.");
  const std::string label =
      texts::format_couple_label(texts::workspace_vocabulary(settings.workspace_preset), wedding);
  {
    auto db = state.db->lock();
    if (auto marked = delivery::mark_delivery_email_sending(db.conn(), delivery_id); !marked)
      return std::unexpected(marked.error());
  }
  auto sent = mail::send_delivery_email(settings, wedding.email_primary, label,
                                        static_cast<std::uint64_t>(counts.photos),
                                        static_cast<std::uint64_t>(counts.videos), *renewed->link_url);
  auto db = state.db->lock();
  const std::optional<std::string> error = sent ? std::nullopt : std::optional(sent.error().message);
  if (auto recorded = delivery::record_delivery_email_result(db.conn(), delivery_id, sent.has_value(), error);
      !recorded)
    return std::unexpected(recorded.error());
  if (!sent) return fail("E-posta gönderilemedi: " + sent.error().message);
  return std::string(json_null);
}

}  // namespace

Result<std::string> get_delivery_preview(const Call& call) {
  return written(delivery::build_delivery_preview(call.state(), call.text("weddingId")));
}

Result<std::string> list_deliveries(const Call& call) {
  auto db = call.lock_db();
  return written(delivery::query_deliveries(*db, call.optional_text("weddingId")));
}

Result<std::string> get_delivery_status(const Call& call) {
  auto db = call.lock_db();
  return written(delivery::get_delivery(*db, call.text("id")));
}

Result<std::string> get_gallery_link(const Call& call) {
  auto base = public_address(call.state());
  if (!base) return std::unexpected(base.error());
  return json_text(delivery::build_gallery_link(call.state().download_secret, call.text("weddingId"), *base,
                                                call.clock().now()));
}

Result<HandOff> create_delivery(const Call& call) {
  auto base = public_address(call.state());
  if (!base) return std::unexpected(base.error());
  return HandOff{[state = call.state(), wedding_id = call.text("weddingId"),
                  session_id = call.optional_text("sessionId"), channel = call.text("channel"),
                  base = *base, file_ids = call.optional_text_list("fileIds")]() -> JobResult {
    return written(delivery::create_delivery(state, wedding_id, session_id, channel, base, file_ids));
  }, {}};
}

Result<HandOff> send_test_delivery(const Call& call) {
  const AppSettings settings = settings_now(call.state());
  auto base = tunnel::resolve_public_link(call.state(), settings);
  if (!base) return std::unexpected(base.error());
  return HandOff{[state = call.state(), wedding_id = call.text("weddingId"), settings, base = *base,
                  file_ids = call.optional_text_list("fileIds")] {
    return test_delivery(state, wedding_id, settings, base, file_ids);
  }, {}};
}

Result<HandOff> resend_delivery_email(const Call& call) {
  return HandOff{[state = call.state(), id = call.text("deliveryId")] { return resend(state, id); }, {}};
}

Result<HandOff> refresh_delivery_link_cmd(const Call& call) {
  auto base = public_address(call.state());
  if (!base) return std::unexpected(base.error());
  return HandOff{[state = call.state(), id = call.text("deliveryId"), base = *base]() -> JobResult {
    return written(delivery::refresh_delivery_link_cmd(state, id, base));
  }, {}};
}

Result<HandOff> refresh_all_delivery_links_cmd(const Call& call) {
  return HandOff{[state = call.state(), settings = settings_now(call.state())]() -> JobResult {
    auto base = tunnel::resolve_public_link(state, settings);
    if (!base) return std::unexpected(base.error());
    return json_integer(delivery::refresh_all_links_to_base(state, *base));
  }, {}};
}

}  // namespace velmora::commands
