// The delivery commands: the queries, the preview and the gallery link (synchronous),
// making, sending and renewing deliveries (asynchronous).
#pragma once

#include "commands/call.hpp"

namespace velmora::commands {

[[nodiscard]] Result<std::string> get_delivery_preview(const Call& call);
[[nodiscard]] Result<std::string> list_deliveries(const Call& call);
[[nodiscard]] Result<std::string> get_delivery_status(const Call& call);
[[nodiscard]] Result<std::string> get_gallery_link(const Call& call);

[[nodiscard]] Result<HandOff> create_delivery(const Call& call);
[[nodiscard]] Result<HandOff> send_test_delivery(const Call& call);
[[nodiscard]] Result<HandOff> resend_delivery_email(const Call& call);
[[nodiscard]] Result<HandOff> refresh_delivery_link_cmd(const Call& call);
[[nodiscard]] Result<HandOff> refresh_all_delivery_links_cmd(const Call& call);

}  // namespace velmora::commands
