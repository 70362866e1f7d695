// The conversation's own sentences around the code and the hand-over: the reply after a
// code was issued, the blocked notice, the busy and mismatch notices, and the customer's
// reply to a failed hand-over. Pure functions and constants.
#pragma once

#include <string>
#include <string_view>

#include "records/weddings.hpp"
#include "texts/vocabulary.hpp"

namespace velmora::texts {

inline constexpr std::string_view kBlockedNotice =
    "Çok fazla hatalı kod girildi; doğrulama 15 dakika süreyle durduruldu. Lütfen daha sonra tekrar yazın.";
inline constexpr std::string_view kWrongCodeReply = "Doğrulama kodu hatalı. Lütfen tekrar deneyin.";
inline constexpr std::string_view kExpiredCodePrefix = "Önceki kodun süresi doldu.\n\n";
inline constexpr std::string_view kSenderBusy =
    "Önceki mesajınız hâlâ işleniyor. Lütfen biraz sonra tekrar deneyin.";
inline constexpr std::string_view kPhoneNotSender =
    "Bu numara, kodu isteyen WhatsApp numarasıyla eşleşmiyor. Mesajı gönderdiğiniz numarayı girin.";
inline constexpr std::string_view kDeliveryTrouble =
    "Teslimat sırasında bir sorun oluştu. Lütfen biraz sonra tekrar deneyin.";
inline constexpr std::string_view kAlreadyDelivered =
    "Bağlantılarınız bu görüşmede zaten gönderildi. Yeni bir bağlantı için lütfen tekrar yazın.";

// Sent at the next start for a code e-mail that the program's end cut off.
inline constexpr std::string_view kCodeMailCut =
    "Merhaba,\n\nDoğrulama kodu e-postası gönderilirken stüdyonun programı kapandı; e-postanın kayıtlı adrese "
    "ulaşıp ulaşmadığı bilinmiyor. Yeni bir kod için bize yeniden yazmanız yeterli.";
// A further code asked for a record by somebody who is not its contact, within the hour.
inline constexpr std::string_view kCodeRecentlySent =
    "Bu kayıt için kısa süre önce kayıtlı e-posta adresine doğrulama kodu gönderildi. Lütfen o e-postadaki kodu "
    "kullanın ya da daha sonra tekrar yazın.";
// A registered WhatsApp number while the studio's public connection is down.
inline constexpr std::string_view kFilesAwaitConnection =
    "Numaranız kayıtlı bilgilerle eşleşti. Dosyalarınızın bağlantısı, stüdyonun internet bağlantısı hazır "
    "olduğunda oluşturulabilecek. Birkaç dakika sonra bu sohbete yeniden yazmanız yeterli; dosyalarınız o "
    "mesajınıza yanıt olarak gelecek.";

// The reply after a code was issued: who it went to and where to enter it. `matched`
// tells whether the sender is one of the record's contacts (check_contact); the code
// itself is never part of it.
[[nodiscard]] std::string otp_sent_reply(const WorkspaceVocabulary& vocabulary, const records::Wedding& wedding,
                                         std::string_view channel, bool matched, std::string_view code_address,
                                         std::string_view link, bool code_email_sent);

// Why the verification page cannot be reached now, naming the studio in the kind's words.
[[nodiscard]] std::string link_unavailable_notice(const WorkspaceVocabulary& vocabulary);

// The code reminder while the verification page cannot be reached: a greeting before
// the notice.
[[nodiscard]] std::string link_unavailable_reminder(std::string_view notice);

// Why a hand-over failed, as far as the customer is concerned.
enum class DeliveryFailure {
  customer_text,      // a sentence written for the customer (a contact or confirmation text)
  no_wedding,         // the session names no wedding
  public_link,        // no public address (its own sentence)
  no_files,           // the wedding's folders hold nothing to send
  already_delivered,  // the session is delivered or being handed over
  internal,           // database, files, packaging, size: never shown as it is
};

// The chat reply to a failed hand-over of that kind and message.
[[nodiscard]] std::string customer_delivery_error_text(DeliveryFailure kind, std::string_view message,
                                                       const WorkspaceVocabulary& vocabulary);

}  // namespace velmora::texts
