// The onboarding flag (settings key `onboarding_complete`) and the studio's profile
// picture, kept in the data folder as "profile-avatar.<ext>" with its path in the setting
// `profile_image_path`.
#pragma once

#include <string>

#include "commands/call.hpp"
#include "core/result.hpp"

namespace velmora::commands {

[[nodiscard]] Result<std::string> is_onboarding_complete(const Call& call);
[[nodiscard]] Result<std::string> complete_onboarding(const Call& call);
[[nodiscard]] Result<std::string> reset_onboarding(const Call& call);
[[nodiscard]] Result<std::string> set_profile_image(const Call& call);
[[nodiscard]] Result<std::string> clear_profile_image(const Call& call);

}  // namespace velmora::commands
