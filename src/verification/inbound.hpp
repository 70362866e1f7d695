// The inbound message entry: every customer message (the mail poller's e-mails, the
// relay's WhatsApp jobs, the command process_inbound_message) is stored in its sender's
// session; a six-digit code sent while the session waits for one is settled here, every
// other message goes to the session state machine. One message of a sender at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "records/command_results.hpp"

namespace velmora::verification {

inline constexpr std::string_view kBlankSender = "Gönderen bilgisi boş olamaz.";
inline constexpr std::string_view kNotReady = "Sistem henüz hazır değil. Lütfen birkaç saniye sonra tekrar deneyin.";

inline constexpr std::size_t kCodeSentenceWords = 12;

// The code a message carries, read from what is left once a quoted earlier mail is taken
// off: the whole trimmed text, else the first line that is, trimmed, exactly six ASCII
// digits, else code_in_sentence.
[[nodiscard]] std::optional<std::string> code_in_message(std::string_view text);

// The one number of a short sentence when it is six ASCII digits: at most twelve words,
// exactly one run of digits and no other digit ("Kodum: 409794", "kod 409794 teşekkürler").
[[nodiscard]] std::optional<std::string> code_in_sentence(std::string_view text);

// Call without the database lock held. `mail_id` is the Message-ID of the e-mail the
// message came in (empty for none): it is marked processed in the savepoint that stores
// the message with its first answer, before anything is sent. Fails with a database
// failure, the blank-sender sentence (nothing stored) or the busy sentence (after 120 s
// behind the same sender).
[[nodiscard]] Result<records::InboundMessageResult> process_inbound_message(const AppState& state,
                                                                            std::string_view channel,
                                                                            std::string_view sender,
                                                                            std::string_view message,
                                                                            const Clock& clock = system_clock(),
                                                                            std::string_view mail_id = {});

}  // namespace velmora::verification
