// View > Preview: the start of one selected file shown in a dialog, as text when it reads as text
// and as a hex dump otherwise, without writing anything to disk.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/entry_reader.h"
#include "operations/operations.h"
#include "program/archive_access.h"
#include "program/layout.h"
#include "program/shell.h"
#include "resources/resources.h"
#ifdef _WIN32
#include "platform/windows/utf8_text.h"
#endif

namespace {

constexpr std::size_t kPreviewLimit = 1 << 20;
// A picture is worth reading whole up to this size, so that it can be shown at all.
constexpr std::size_t kPictureLimit = 16u << 20;

struct PreviewData {
  std::string title;
  std::string text;
  std::vector<char> picture;  // an image file's bytes, when the entry looks like one
};

bool LooksLikeText(const std::vector<char>& bytes) {
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') return false;
    if (b == 0x7F) return false;
  }
  return true;
}

// The length of the UTF-8 text at the start of bytes that ends in a whole character, or npos
// when the bytes are not UTF-8 up to a character cut at their end.
std::size_t Utf8Prefix(const std::vector<char>& bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = 1;
    if (lead >= 0x80) {
      if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
      } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
      } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
      } else {
        return std::string::npos;
      }
    }
    for (std::size_t k = 1; k < length; ++k) {
      if (i + k >= n) return i;  // the cut split this character
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return std::string::npos;
    }
    i += length;
  }
  return n;
}

// A multi-line edit box breaks lines at CR LF; the data's own line ends may be any of the three.
std::string WithWindowsLineEnds(const char* data, std::size_t size) {
  std::string text;
  text.reserve(size + size / 16);
  for (std::size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '\r') {
      text += "\r\n";
      if (i + 1 < size && data[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      text += "\r\n";
    } else {
      text += c;
    }
  }
  return text;
}

std::string HexDump(const std::vector<char>& bytes) {
  std::string text;
  text.reserve(bytes.size() / 16 * 80 + 80);
  char line[96];
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    int n = std::snprintf(line, sizeof line, "%08X ", static_cast<unsigned>(at));
    std::string shown;
    for (std::size_t i = 0; i < 16; ++i) {
      if (at + i < bytes.size()) {
        const auto b = static_cast<unsigned char>(bytes[at + i]);
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " %02X", b);
        shown += (b >= 0x20 && b < 0x7F) ? static_cast<char>(b) : '.';
      } else {
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "   ");
      }
    }
    text.append(line, static_cast<std::size_t>(n));
    text += "  ";
    text += shown;
    text += "\r\n";
  }
  return text;
}

bool LooksLikePicture(const std::vector<char>& bytes) {
  auto starts = [&](const char* magic, std::size_t size) {
    return bytes.size() >= size && std::memcmp(bytes.data(), magic, size) == 0;
  };
  return starts("BM", 2) || starts("\x89PNG\r\n\x1A\n", 8) || starts("GIF87a", 6) || starts("GIF89a", 6) ||
         starts("\xFF\xD8\xFF", 3);
}

// The box's text. The program's texts are in the ANSI code page, and UTF-8 given to a window that
// way would show each of its letters beyond ASCII as two to four other letters; on Windows a text
// that is UTF-8 goes to the box as the characters it stands for. (The stand-in's front ends take
// any text as UTF-8 when it is.)
void SetPreviewText(HWND box, const std::string& text) {
#ifdef _WIN32
  SetWindowTextFromUtf8(box, text);
#else
  SetWindowTextA(box, text.c_str());
#endif
}

}  // namespace

std::string FormatPreview(const std::vector<char>& bytes, std::int64_t totalLength) {
  std::string text;
  std::size_t shown = bytes.size();
  if (LooksLikeText(bytes)) {
    // A character the cut split is left out, rather than turning the whole text into another
    // character set's letters.
    const std::size_t whole = Utf8Prefix(bytes);
    if (whole != std::string::npos && static_cast<std::int64_t>(bytes.size()) < totalLength) shown = whole;
    text = WithWindowsLineEnds(bytes.data(), shown);
  } else {
    text = HexDump(bytes);
  }
  const std::int64_t left = totalLength - static_cast<std::int64_t>(shown);
  if (left > 0) {
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    text += '(';
    text += std::to_string(left);
    text += " more bytes not shown)";
  }
  return text;
}

namespace {

// The text and the picture take the room the window is given; OK keeps to its corner.
ResizableLayout PreviewLayout({
    {IDC_PREVIEW_TEXT, false, false, true, true},
    {IDC_PREVIEW_PICTURE, false, false, true, true},
    {IDOK, true, true, false, false},
});

}  // namespace

INT_PTR PreviewProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (PreviewLayout.Handle(dialog, message, lParam)) return FALSE;
  if (message == WM_INITDIALOG) {
    PreviewLayout.Remember(dialog);
    const auto* data = reinterpret_cast<const PreviewData*>(lParam);
    SetWindowTextA(dialog, data->title.c_str());
    HWND text = GetDlgItem(dialog, IDC_PREVIEW_TEXT);
    // A megabyte of hex dump is far past an edit box's default limit.
    SendMessageA(text, EM_SETLIMITTEXT, 0, 0);
    SetPreviewText(text, data->text);
    if (!data->picture.empty()) {
      COPYDATASTRUCT copy{kPictureFileData, static_cast<DWORD>(data->picture.size()),
                          const_cast<char*>(data->picture.data())};
      SendDlgItemMessageA(dialog, IDC_PREVIEW_PICTURE, WM_COPYDATA, reinterpret_cast<WPARAM>(dialog),
                          reinterpret_cast<LPARAM>(&copy));
    }
    // The text opens at its start with the caret there and nothing selected: the dialog manager
    // would select all of an edit box it gives the focus to, and show its end.
    SetFocus(text);
    SendMessageA(text, EM_SETSEL, 0, 0);
    SendMessageA(text, EM_SCROLLCARET, 0, 0);
    return FALSE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
  }
  return FALSE;
}

void PreviewSelected(HWND window) {
  std::vector<std::string> names;
  if (!SelectedFileNames(window, names)) return;
  if (names.size() != 1) return;
  const std::int32_t index = FindEntry(GetSelectedDirectory(window), names.front());
  if (index < 0) return;
  if (!ArchiveUnchanged(window)) return;
  const archive::CatalogueEntry& entry = EntryTable[static_cast<std::size_t>(index)];

  PreviewData data;
  data.title = "Preview - ";
  data.title += names.front();
  if (data.title.size() > kMaxPath) data.title.resize(kMaxPath);
  std::vector<char> bytes;
  archive::ReadEntryResult result =
      archive::ReadEntryStart(CurrentArchivePath, LoadedArchiveState, entry, kPreviewLimit, bytes);
  if (result == archive::ReadEntryResult::Done && LooksLikePicture(bytes) &&
      entry.dataLength > static_cast<std::int32_t>(bytes.size()) &&
      static_cast<std::size_t>(entry.dataLength) <= kPictureLimit) {
    result = archive::ReadEntryStart(CurrentArchivePath, LoadedArchiveState, entry, kPictureLimit, data.picture);
  } else if (result == archive::ReadEntryResult::Done && LooksLikePicture(bytes)) {
    data.picture = bytes;
  }
  switch (result) {
    case archive::ReadEntryResult::Done:
      break;
    case archive::ReadEntryResult::CannotOpenArchive:
      ShowError(window, "Can't open GOB file. You may have to reopen it.");
      return;
    case archive::ReadEntryResult::Changed:
      ReportChangedArchive(window);
      return;
    case archive::ReadEntryResult::EndOfFile:
      ShowError(window, "End of file error");
      return;
    case archive::ReadEntryResult::OutOfMemory:
      ShowError(window, "Out of memory!");
      return;
  }
  try {
    data.text = FormatPreview(bytes, entry.dataLength);
  } catch (const std::bad_alloc&) {
    ShowError(window, "Out of memory!");
    return;
  }
  DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_PREVIEW), window, PreviewProc, reinterpret_cast<LPARAM>(&data));
}
