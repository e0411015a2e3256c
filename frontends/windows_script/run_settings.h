// The user's settings in a registry key of the run's own, which stands in for HKEY_CURRENT_USER
// while the program runs: a test never reads or changes the prefix's own, and with
// PARCELSCOPE_SETTINGS they come from and go back to the settings file there, as on Linux.
#pragma once

namespace frontends::windows_script {

// The run's key made and put in HKEY_CURRENT_USER's place, filled from the settings file; the run
// ends with status 2 when it cannot be.
void BeginSettings();
// The settings back to their file, and the run's key gone.
void EndSettings();

}  // namespace frontends::windows_script
