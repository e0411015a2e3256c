// The transcript's lines that both back ends print, each in one form: what a person sees come and
// go, as the scenario tables compare it line for line.
#pragma once

#include <string>
#include <vector>

#include "frontends/script/script_reader.h"

namespace frontends::script {

// Text with each CR LF as one line end, as the program's multi-line boxes and the clipboard keep
// their lines and the transcript shows them.
inline std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

inline std::string DialogLine(int id, const std::string& title) {
  return "dialog " + std::to_string(id) + ' ' + Quote(title);
}
inline std::string EndLine(int id, long long result) {
  return "end " + std::to_string(id) + ' ' + std::to_string(result);
}
inline std::string TitleLine(int id, const std::string& title) {
  return "title " + std::to_string(id) + ' ' + Quote(title);
}

// A message box: icon is "error", "warning", "information" or "none".
inline std::string BoxLine(const std::string& caption, const char* icon, bool yesNo, const std::string& text) {
  return "box " + Quote(caption) + ' ' + icon + ' ' + (yesNo ? "yesno" : "ok") + ' ' + Quote(text);
}

// A popup menu, by the commands of its items.
inline std::string PopupLine(const std::vector<int>& ids) {
  std::string line = "popup";
  for (int id : ids) line += ' ' + std::to_string(id);
  return line;
}

inline std::string FileDialogLine(bool save, const std::string& title) {
  return std::string("filedialog ") + (save ? "save" : "open") + ' ' + Quote(title);
}

inline std::string ClipboardLine(const std::string& text) {
  return "clipboard " + Quote(WithoutCarriageReturns(text));
}

// A control's place in the dialog's client area, and its size.
inline std::string PlaceLine(int id, long left, long top, long width, long height) {
  return "place " + std::to_string(id) + ' ' + std::to_string(left) + ' ' + std::to_string(top) + ' ' +
         std::to_string(width) + ' ' + std::to_string(height);
}

}  // namespace frontends::script
