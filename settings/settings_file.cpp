// Placeholder until the settings file is written.
#include "settings/settings_file.h"
namespace vc {
void LoadSettings(const std::string&, SerialPort&, SettingsWindow&, MessageBoxes&) {}
void SaveSettings(const std::string&, const SerialPort&, const SettingsWindow&, MessageBoxes&) {}
}  // namespace vc
