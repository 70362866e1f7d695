// The JSON form of AppSettings: get_settings answers it, save_settings reads it. All 28
// keys are required on reading, none takes null, and no default is filled in (the
// settings store is the lenient side).
#pragma once

#include <string>

#include "records/app_settings.hpp"
#include "records/json.hpp"

namespace velmora::records {

constexpr auto record_form(std::type_identity<AppSettings>) {
  using S = AppSettings;
  return form<S>("AppSettings", field("smtp_host", &S::smtp_host), field("smtp_port", &S::smtp_port),
                 field("smtp_user", &S::smtp_user), field("smtp_password", &S::smtp_password),
                 field("smtp_from", &S::smtp_from), field("imap_host", &S::imap_host),
                 field("imap_port", &S::imap_port), field("imap_user", &S::imap_user),
                 field("imap_password", &S::imap_password), field("ai_provider", &S::ai_provider),
                 field("gemini_api_key", &S::gemini_api_key), field("groq_api_key", &S::groq_api_key),
                 field("openai_api_key", &S::openai_api_key), field("openai_model", &S::openai_model),
                 field("photographer_name", &S::photographer_name),
                 field("photographer_email", &S::photographer_email),
                 field("profile_image_path", &S::profile_image_path), field("relay_url", &S::relay_url),
                 field("relay_api_key", &S::relay_api_key), field("whatsapp_phone_id", &S::whatsapp_phone_id),
                 field("whatsapp_token", &S::whatsapp_token), field("public_download_url", &S::public_download_url),
                 field("ngrok_authtoken", &S::ngrok_authtoken), field("dark_mode", &S::dark_mode),
                 field("workspace_preset", &S::workspace_preset), field("tunnel_provider", &S::tunnel_provider),
                 field("cloudflared_token", &S::cloudflared_token), field("cloudflared_url", &S::cloudflared_url));
}

std::string app_settings_to_json(const AppSettings& settings);

// Reads the argument `settings` of save_settings (object or 28-element array form).
Result<AppSettings> app_settings_from_json(const Json& value);

}  // namespace velmora::records
