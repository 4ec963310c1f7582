#pragma once
// The labels of the program's windows, as the application description names them: commands,
// events and the shell address a window by its label.

#include <string_view>

namespace quillory {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kSettingsWindow = "settings";
inline constexpr std::string_view kOnboardingWindow = "onboarding";

}  // namespace quillory
