// The commands of the probe, the console tool the GUI tests run beside the program under Wine
// (probe.cpp says what each does), and what its files share: finding a window by its title, and
// the command line's words as given.
#pragma once

#include <windows.h>

#include <string>

namespace probe {

// The visible top-level window titled title, once there is one; none after seconds.
HWND WaitFor(const std::string& title, double seconds);
// Prints the titles of the visible top-level windows.
int List();
// Says that no window is titled title, with the titles there are; status 1.
int Missing(const std::string& title);
// Argument i of the command line as given, every character of it.
std::wstring WideArgument(int i);
// The item of list (control id of its window) whose text is the command's fourth argument, and
// where it is in the list; after the line saying there is no such item, LB_ERR or false.
LRESULT FindItem(HWND list, int id, const char* text);
bool FindItemPlace(HWND list, int id, const char* text, RECT& place);
std::string Utf8(const std::wstring& wide);

// probe_windows.cpp
int PressAlt(const std::string& title, char letter);
int Command(const std::string& title, int id);
int Size(const std::string& title, const char* width, int height);
// probe_resources.cpp
int Resources(const char* path);
int Manifest(const char* path);
// probe_lists.cpp
int Items(const std::string& title, int id);
int Select(const std::string& title, int id, const char* text, int other);
int Reference(int n);
int Type(const std::string& title, int id);
// probe_screen.cpp
int Controls(const std::string& title, const char* file);
int TitleIcon(const std::string& title, const char* exe);
// probe_drag.cpp
int Catch(double seconds);
int Drag(const std::string& title, int id, const char* text, const std::string& to);
int Tip(const std::string& title, int id, const char* text);
// probe_system.cpp
int Hold(const char* path);
int CodePage();
int Share(const char* path);

}  // namespace probe
