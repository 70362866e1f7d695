#include "mail/compositions.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <utility>

#include "mail/message.hpp"
#include "mail/smtp.hpp"
#include "texts/customer_texts.hpp"

namespace velmora::mail {

namespace {

std::optional<std::string_view> auto_submitted(MailOrigin origin) {
  if (origin == MailOrigin::conversation) return kAutoReplied;
  return std::nullopt;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

Status send_otp_email(const records::AppSettings& settings, std::string_view recipient,
                      std::string_view code, const std::optional<std::string>& link,
                      const texts::CodeRequester& requester) {
  return send_email(settings, recipient, kOtpEmailSubject,
                    texts::otp_email_body(code, link, settings.photographer_name, requester),
                    kAutoReplied);
}

bool try_send_otp_email(const records::AppSettings& settings, std::string_view recipient,
                        std::string_view code, const std::optional<std::string>& link,
                        const texts::CodeRequester& requester) {
  auto sent = send_otp_email(settings, recipient, code, link, requester);
  if (sent) return true;
  std::fprintf(stderr, "OTP e-posta gönderilemedi: %s\n", sent.error().message.c_str());
  return false;
}

std::string reply_email_text(std::string_view reply) {
  static constexpr std::pair<std::string_view, std::string_view> kRewording[] = {
      {"Kodu aşağıdaki alana girin.", "Doğrulama için e-postanızdaki bağlantıyı açın."},
      {"Lütfen kodu bu e-postayı yanıtlayarak gönderin.",
       "Doğrulama kodu ve bağlantı kayıtlı e-posta adresinize gönderildi."},
      {"Doğrulama kodunuzu bekliyorum.", "Doğrulama adımını tamamlamanız gerekiyor."},
      {"Kodu girmek için bu bağlantıyı açın:", "Doğrulama sayfası:"},
  };
  std::string text(reply);
  for (const auto& [from, to] : kRewording) replace_all(text, from, to);
  return text;
}

Status send_reply_email(const records::AppSettings& settings, std::string_view recipient,
                        std::string_view reply, MailOrigin origin) {
  return send_email(settings, recipient, "Velmora", reply_email_text(reply), auto_submitted(origin));
}

Status send_delivery_email(const records::AppSettings& settings, std::string_view recipient,
                           std::string_view label, std::uint64_t photos, std::uint64_t videos,
                           std::string_view link, MailOrigin origin) {
  const auto& vocabulary = texts::workspace_vocabulary(settings.workspace_preset);
  return send_email(settings, recipient, texts::delivery_email_subject(vocabulary, label),
                    texts::delivery_email_body(vocabulary, label, static_cast<std::int64_t>(photos),
                                               static_cast<std::int64_t>(videos), link,
                                               settings.photographer_name),
                    auto_submitted(origin));
}

Result<std::string> send_test_email(const records::AppSettings& settings) {
  const std::string& to = settings.smtp_from.empty() ? settings.smtp_user : settings.smtp_from;
  if (to.empty()) return fail("Gönderen adresi veya SMTP kullanıcısı gerekli");
  if (auto sent = send_email(settings, to, "Velmora SMTP Testi", "SMTP ayarlarınız doğru çalışıyor!");
      !sent)
    return std::unexpected(sent.error());
  return fmt::format("Test e-postası {} adresine gönderildi", to);
}

}  // namespace velmora::mail
