// The settings file both parcelscope-script programs keep the user's settings in, when told where
// (PARCELSCOPE_SETTINGS names its folder): the registry values the program keeps under
// HKEY_CURRENT_USER, as "[KEY]" lines, each followed by its values as "NAME=VALUE" lines. One
// format for both systems, so a scenario can set up and check the same file on each.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace frontends::script {

using SettingValues = std::map<std::pair<std::string, std::string>, std::string>;  // key, name -> value

constexpr char kSettingsFolderVariable[] = "PARCELSCOPE_SETTINGS";
constexpr char kSettingsFileName[] = "settings";

// The values in a file's text; lines that are none are skipped. Line ends may be LF or CR LF.
SettingValues ParseSettings(std::string_view text);
// The file's text, keys and names in order; a value holding a line end cannot be written and is
// left out.
std::string FormatSettings(const SettingValues& values);

}  // namespace frontends::script
