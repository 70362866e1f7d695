// AppSettings: the whole settings record, 28 fields in declaration order (the order of
// its JSON form). The settings store fills it from the table `settings`; the JSON form
// lives in records/settings_json.hpp.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::records {

struct AppSettings {
  std::string smtp_host;
  std::uint16_t smtp_port = 587;
  std::string smtp_user;
  std::string smtp_password;
  std::string smtp_from;
  std::string imap_host;
  std::uint16_t imap_port = 993;
  std::string imap_user;
  std::string imap_password;
  std::string ai_provider = "gemini";
  std::string gemini_api_key;
  std::string groq_api_key;
  std::string openai_api_key;
  std::string openai_model = "gemini-2.5-flash";
  std::string photographer_name;
  std::string photographer_email;
  std::string profile_image_path;
  std::string relay_url;
  std::string relay_api_key;
  std::string whatsapp_phone_id;
  std::string whatsapp_token;
  std::string public_download_url;
  std::string ngrok_authtoken;
  bool dark_mode = false;
  std::string workspace_preset = "wedding";
  std::string tunnel_provider = "auto";
  std::string cloudflared_token;
  std::string cloudflared_url;

  bool operator==(const AppSettings&) const = default;
};

}  // namespace velmora::records
