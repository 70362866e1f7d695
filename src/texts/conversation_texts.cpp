#include "texts/conversation_texts.hpp"

#include <fmt/format.h>

#include "texts/customer_texts.hpp"
#include "texts/reply_texts.hpp"

namespace velmora::texts {

namespace {

constexpr std::string_view kProduct = "Velmora";

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string public_link_text(std::string_view message) {
  if (contains(message, "Müşteri linki") || contains(message, "Herkese açık") || contains(message, "Geçerli bir URL"))
    return fmt::format("⚠️ {}\n\nİndirme bağlantısı henüz hazır değil. Birkaç saniye bekleyip tekrar deneyin — "
                       "sistem otomatik kurar.",
                       message);
  return fmt::format("Teslimat sırasında bir hata oluştu: {}", message);
}

}  // namespace

std::string otp_sent_reply(const WorkspaceVocabulary& vocabulary, const records::Wedding& wedding,
                           std::string_view channel, bool matched, std::string_view code_address,
                           std::string_view link, bool code_email_sent) {
  // A code that did not go out is never said to be sent.
  if (!code_email_sent)
    return fmt::format("{}\n\nE-posta şu an gönderilemedi (stüdyo SMTP ayarı).",
                       matched ? record_found_unsent_greeting(vocabulary, wedding, code_address)
                               : std::string("Kaydınız için kayıtlı iletişim bilginize bir doğrulama kodu gönderilmesi "
                                             "gerekiyor. Lütfen biraz sonra yeniden yazın."));
  std::string reply =
      matched ? record_found_greeting(vocabulary, wedding, code_address)
              : fmt::format("Kayıtlı iletişim bilginize {} doğrulama kodu gönderildi. E-postanızdaki «{} Doğrulama "
                            "Kodu» mesajını açın; kodu ve telefon numaranızı doğrulama sayfasına girin.",
                            kProduct, kProduct);
  if (channel != "email")
    reply += fmt::format("\n\nDoğrulama sayfası:\n{}\n\nBu sayfada e-postanıza gelen 6 haneli kodu ve kayıtlı "
                         "telefon numaranızı girin.",
                         link);
  else
    reply += fmt::format("\n\n«{} Doğrulama Kodu» e-postası kayıtlı adresinize gönderildi. Bağlantıyı e-postadan "
                         "açın; kodu bu sohbete yazmanız gerekmez.",
                         kProduct);
  return reply;
}

std::string link_unavailable_notice(const WorkspaceVocabulary& vocabulary) {
  const std::string who = vocabulary.kind == "wedding" ? std::string("Fotoğrafçınızın")
                                                       : capitalize_first(your_business_genitive(vocabulary));
  return fmt::format("Doğrulama bağlantısı şu an aktif değil. {} uygulamayı açık tutması ve Ayarlar’da bağlantının "
                     "«Hazır» olması gerekir. Birkaç dakika sonra tekrar yazın.",
                     who);
}

// The notice itself says that the link cannot be used; the reminder only greets first.
std::string link_unavailable_reminder(std::string_view notice) { return fmt::format("Merhaba,\n\n{}", notice); }

std::string customer_delivery_error_text(DeliveryFailure kind, std::string_view message,
                                         const WorkspaceVocabulary& vocabulary) {
  switch (kind) {
    case DeliveryFailure::no_wedding:
      return ask_date_text(vocabulary);
    case DeliveryFailure::public_link:
      return public_link_text(message);
    case DeliveryFailure::no_files:
      return no_files_after_verification_text(vocabulary);
    case DeliveryFailure::already_delivered:
      return std::string(kAlreadyDelivered);
    case DeliveryFailure::internal:
      return std::string(kDeliveryTrouble);
    case DeliveryFailure::customer_text:
      break;
  }
  // Our own sentences, read as the customer reply table reads them.
  if (contains(message, "dosya bulunamadı") || contains(message, "Dosya bulunamadı"))
    return no_files_after_verification_text(vocabulary);
  if (contains(message, "bulunamadı")) return ask_date_text(vocabulary);
  return fmt::format("Teslimat sırasında bir hata oluştu: {}", message);
}

}  // namespace velmora::texts
