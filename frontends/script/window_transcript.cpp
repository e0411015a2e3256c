#include "frontends/script/window_transcript.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "frontends/script/script_reader.h"
#include "platform/window.h"

namespace frontends::script {

// The stand-in's names this front end works in.
using platform::ControlKind;
using platform::ListBoxModel;

namespace {

const char* IconName(int icon) {
  if (icon == static_cast<int>(reinterpret_cast<std::uintptr_t>(IDI_WARNING))) return "warning";
  if (icon == static_cast<int>(reinterpret_cast<std::uintptr_t>(IDI_INFORMATION))) return "information";
  return "none";
}

}  // namespace

void PrintWindow(std::ostream& out, HWND dialog) {
  if (dialog == nullptr) return;
  out << "window " << dialog->id << ' ' << Quote(dialog->text) << '\n';
  for (const auto& c : dialog->children) {
    if (c->id == -1) continue;
    if (c->IsList()) {
      out << "list " << c->id;
      const ListBoxModel& list = *c->list;
      std::vector<int> selected = list.SelectedItems();
      std::size_t s = 0;
      for (int i = 0; i < list.Count(); ++i) {
        std::string item = Quote(*list.Text(i));
        if (s < selected.size() && selected[s] == i) {
          item += '*';
          ++s;
        }
        out << ' ' << item;
      }
      out << '\n';
    } else if (c->control == ControlKind::Edit && (c->style & ES_MULTILINE)) {
      // Its lines end in CR LF, as Windows keeps them; each shows as one line end.
      std::string text;
      for (std::size_t i = 0; i < c->text.size(); ++i) {
        if (c->text[i] == '\r' && i + 1 < c->text.size() && c->text[i + 1] == '\n') continue;
        text += c->text[i];
      }
      out << "text " << c->id << ' ' << Quote(text) << '\n';
    } else if (c->control == ControlKind::Static && (c->style & SS_TYPEMASK) == SS_ICON) {
      out << "icon " << c->id << ' ' << IconName(c->icon) << '\n';
    } else if (c->control == ControlKind::Static || c->control == ControlKind::Edit) {
      out << "text " << c->id << ' ' << Quote(c->text) << '\n';
    } else if (c->control == ControlKind::Progress) {
      out << "progress " << c->id << ' ' << c->position << ' ' << c->rangeHigh << '\n';
    }
  }
}

// One popup of the menu bar, by its position: its text, then each item's id and text ("-" for a
// separator), and the keys the text names after its tab as a word of their own.
bool PrintMenu(std::ostream& out, HWND dialog, int position) {
  const MenuTag* bar = dialog ? dialog->Menu() : nullptr;
  if (bar == nullptr || position < 0 || static_cast<std::size_t>(position) >= bar->items.size() ||
      !bar->items[static_cast<std::size_t>(position)].popup) {
    return false;
  }
  const MenuTag::Item& popup = bar->items[static_cast<std::size_t>(position)];
  out << "menu " << Quote(popup.text);
  for (const MenuTag::Item& item : popup.popup->items) {
    if (item.id == 0 && !item.popup) {
      out << " -";
      continue;
    }
    const std::size_t tab = item.text.find('\t');
    out << ' ' << item.id << ' ' << Quote(item.text.substr(0, tab));
    if (tab != std::string::npos) out << ' ' << Quote(item.text.substr(tab + 1));
  }
  out << '\n';
  return true;
}

}  // namespace frontends::script
