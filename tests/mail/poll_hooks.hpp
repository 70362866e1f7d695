// The poller tests' MailHooks: the messaging subsystem's own reader, filter and
// processed-id record, and in place of the conversation a recorder of what it was handed
// (failing for one sender on demand).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mail/poller.hpp"

namespace velmora::mail::testing {

struct Handed {
  std::string channel, sender, content;
};

struct PollHooks {
  std::vector<Handed> handed;
  std::string failing_sender;  // the conversation fails for this sender

  MailHooks hooks() {
    return standard_mail_hooks([this](std::string_view channel, std::string_view sender, std::string_view content,
                                      std::string_view) -> Status {
      if (sender == failing_sender) return fail("konuşma şu an yanıt veremiyor");
      handed.push_back({std::string(channel), std::string(sender), std::string(content)});
      return {};
    });
  }
};

}  // namespace velmora::mail::testing
