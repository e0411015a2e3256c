// The F1 manual against the program's own tables: every command of the main menu and every key of
// its accelerator table is in it, and every key it names is one the window has. A command or key
// added without a word in the manual, or one taken away that the manual still offers, fails here.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <string>

#include "dialogs/help.h"
#include "platform/resource.h"
#include "resources/resources.h"
#include "resources/templates.h"

namespace {

// "Ex&tract Archive...\tCtrl+E" as the manual names it: "Extract Archive".
std::string CommandName(const std::string& text) {
  std::string name = text.substr(0, text.find('\t'));
  std::string out;
  for (char c : name) {
    if (c != '&') out += c;
  }
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

std::string KeyName(const ACCEL& key) {
  std::string name;
  if (key.fVirt & FCONTROL) name += "Ctrl+";
  if (key.fVirt & FALT) name += "Alt+";
  if (key.fVirt & FSHIFT) name += "Shift+";
  if (key.key == VK_DELETE) return name + "Delete";
  if (key.key >= VK_F1 && key.key <= VK_F12) return name + "F" + std::to_string(key.key - VK_F1 + 1);
  return name + static_cast<char>(key.key);
}

// The keys the manual names: each "Ctrl+X", "F3" or "Delete", and each of a range
// "Ctrl+1 to Ctrl+4".
std::set<std::string> KeysNamed(const std::string& manual) {
  std::set<std::string> keys;
  const std::regex range(R"(Ctrl\+([0-9]) to Ctrl\+([0-9]))");
  for (std::sregex_iterator it(manual.begin(), manual.end(), range), end; it != end; ++it) {
    for (char c = (*it)[1].str()[0]; c <= (*it)[2].str()[0]; ++c) keys.insert(std::string("Ctrl+") + c);
  }
  const std::regex key(R"(\b((?:Ctrl\+|Alt\+|Shift\+)*(?:F[0-9]{1,2}|[A-Z0-9])|Delete)\b)");
  for (std::sregex_iterator it(manual.begin(), manual.end(), key), end; it != end; ++it) {
    const std::string k = (*it)[1].str();
    // A lone letter or digit is a word of the text, not a key.
    if (k.find('+') != std::string::npos || k == "Delete" || (k.size() >= 2 && k[0] == 'F')) keys.insert(k);
  }
  return keys;
}

TEST(HelpManual, NamesEveryMenuCommand) {
  const std::string manual = HelpPlainText();
  const platform::MenuTemplate* menu = resources::FindMenuTemplate(IDM_MAIN);
  ASSERT_NE(menu, nullptr);
  for (const platform::MenuPopupTemplate& popup : menu->popups) {
    for (const platform::MenuItemTemplate& item : popup.items) {
      if (item.id == 0) continue;
      const std::string name = CommandName(item.text);
      EXPECT_NE(manual.find("  " + name + ": "), std::string::npos)
          << CommandName(popup.text) << " > " << name << " is not a command of the manual";
    }
  }
}

TEST(HelpManual, NamesEveryKeyAndOnlyKeysTheWindowHas) {
  const std::string manual = HelpPlainText();
  const platform::AcceleratorTemplate* accelerators = resources::FindAcceleratorTemplate(IDA_MAIN);
  ASSERT_NE(accelerators, nullptr);
  const std::set<std::string> named = KeysNamed(manual);
  std::set<std::string> keys;
  for (const ACCEL& key : accelerators->keys) {
    keys.insert(KeyName(key));
    EXPECT_TRUE(named.count(KeyName(key))) << KeyName(key) << " is not in the manual";
  }
  // Keys the dialog manager itself has rather than the table: Alt+F4 closes the window.
  keys.insert("Alt+F4");
  for (const std::string& key : named)
    EXPECT_TRUE(keys.count(key)) << "the manual offers " << key << ", which the window does not have";
}

}  // namespace
