// Edit > Find: the stored names that match a pattern, listed as it is typed; Go To shows the chosen
// entry in the main window.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "archive/display_text.h"
#include "archive/pattern.h"
#include "operations/operations.h"
#include "program/shell.h"
#include "resources/resources.h"

namespace {

// More names than anyone reads in a list: past this many the list stops and the count says so,
// so a pattern that matches a million names still answers at once.
constexpr std::size_t kListedMatches = 10000;

struct FindState {
  std::vector<std::int32_t> matches;  // in index order; the list's items are the first of them
  std::size_t listed = 0;
  std::int32_t chosen = -1;
};

// The one Find dialog that can be open: it is modal.
FindState* ActiveFind = nullptr;

void ShowMatches(HWND dialog, FindState& state) {
  char pattern[256] = "";
  GetDlgItemTextA(dialog, IDC_FIND_PATTERN, pattern, sizeof pattern);
  HWND list = GetDlgItem(dialog, IDC_FIND_MATCHES);
  SendMessageA(list, LB_RESETCONTENT, 0, 0);
  state.matches.clear();
  state.listed = 0;
  try {
    state.matches = archive::FindMatchingEntries(TheCatalogue, pattern);
    // What is typed is the system's text; a name the archive keeps in its own code page matches
    // the pattern as a typed name is stored, as Rename and Import store one.
    const std::string stored = archive::StoredFromSystemText(pattern);
    if (stored != pattern) {
      std::vector<std::int32_t> more = archive::FindMatchingEntries(TheCatalogue, stored);
      std::vector<std::int32_t> both;
      both.reserve(state.matches.size() + more.size());
      std::set_union(state.matches.begin(), state.matches.end(), more.begin(), more.end(), std::back_inserter(both));
      state.matches = std::move(both);
    }
  } catch (const std::bad_alloc&) {
    ShowError(dialog, "Out of memory!");
  }
  if (state.matches.size() > kListedMatches) state.listed = kListedMatches;
  else state.listed = state.matches.size();
  std::string name;
  for (std::size_t i = 0; i < state.listed; ++i) {
    name = EntryTable[static_cast<std::size_t>(state.matches[i])].Name();
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  std::string count = std::to_string(state.matches.size()) + (state.matches.size() == 1 ? " match" : " matches");
  if (state.listed < state.matches.size()) {
    count += ", the first ";
    count += std::to_string(state.listed);
    count += " listed";
  }
  SetDlgItemTextA(dialog, IDC_FIND_COUNT, count.c_str());
}

void GoToSelected(HWND dialog, FindState& state) {
  LRESULT selected = SendDlgItemMessageA(dialog, IDC_FIND_MATCHES, LB_GETCURSEL, 0, 0);
  if (selected == LB_ERR || static_cast<std::size_t>(selected) >= state.listed) return;
  state.chosen = state.matches[static_cast<std::size_t>(selected)];
  EndDialog(dialog, 1);
}

INT_PTR FindProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    ActiveFind = reinterpret_cast<FindState*>(lParam);
    return TRUE;
  }
  if (message != WM_COMMAND || ActiveFind == nullptr) return FALSE;
  switch (LOWORD(wParam)) {
    case IDC_FIND_PATTERN:
      if (HIWORD(wParam) == EN_CHANGE) ShowMatches(dialog, *ActiveFind);
      break;
    case IDC_FIND_MATCHES:
      if (HIWORD(wParam) == LBN_DBLCLK) GoToSelected(dialog, *ActiveFind);
      break;
    case IDOK:
      GoToSelected(dialog, *ActiveFind);
      break;
    case IDCANCEL:
      EndDialog(dialog, 0);
      break;
    default:
      break;
  }
  return FALSE;
}

// The entry's directory selected, its file list shown and the entry alone selected in it.
void ShowEntry(HWND window, std::int32_t index) {
  const archive::CatalogueEntry& entry = EntryTable[static_cast<std::size_t>(index)];
  const std::string fileName(entry.FileName());
  SelectDirectory(window, entry.Directory());
  HWND files = GetDlgItem(window, IDC_FILES);
  SendMessageA(files, LB_SETSEL, FALSE, -1);
  // The list's own search ignores case; the entry is the item spelt exactly as its name is.
  LRESULT first =
      SendMessageA(files, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(fileName.c_str()));
  LRESULT found = first;
  while (found != LB_ERR) {
    char text[256] = "";
    SendMessageA(files, LB_GETTEXT, static_cast<WPARAM>(found), reinterpret_cast<LPARAM>(text));
    if (fileName == text) break;
    found = SendMessageA(files, LB_FINDSTRINGEXACT, static_cast<WPARAM>(found),
                         reinterpret_cast<LPARAM>(fileName.c_str()));
    if (found == first) found = LB_ERR;
  }
  if (found == LB_ERR) found = first;
  if (found != LB_ERR) {
    SendMessageA(files, LB_SETSEL, TRUE, found);
    SendMessageA(files, LB_SETCARETINDEX, static_cast<WPARAM>(found), 0);
  }
  UpdateStatusLine(window);
}

}  // namespace

void FindEntries(HWND window) {
  FindState state;
  INT_PTR result =
      DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_FIND), window, FindProc, reinterpret_cast<LPARAM>(&state));
  ActiveFind = nullptr;
  if (result != 1 || state.chosen < 0 || static_cast<std::size_t>(state.chosen) >= EntryTable.size()) return;
  ShowEntry(window, state.chosen);
}
