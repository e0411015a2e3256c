/*
 * Builds the manual as data once and renders it in two forms for a modal dialog. Manual returns
 * the sections; HelpPlainText and HelpRichText each walk them and read a line's kind from its text
 * alone, a tab or a leading "- ". ShowHelp runs the dialog, and HelpProc fills the text control
 * when it opens, plain text first and then the HTML by message. A change to the wording belongs in
 * Manual, and a new kind of line needs handling in both renderers.
 */
#include "dialogs/help.h"

#include <string>
#include <vector>

#include "platform/resource.h"
#include "program/layout.h"
#include "program/shell.h"
#include "resources/resources.h"

namespace {

// The manual: a heading and its lines; a line starting "- " is one of a list, a line holding a
// tab is a key or command and what it does.
struct Section {
  std::string heading;
  // Held without line ends: the plain text adds CR LF after each, the rich text wraps each in an
  // element. A line with neither a tab nor a leading "- " is an ordinary paragraph.
  std::vector<std::string> lines;
};

#ifdef _WIN32
// Shown to the reader exactly as written, with the variable's name unexpanded; nothing here opens
// this path. It is spliced into the middle of a sentence in Manual, so it has to read as a noun
// phrase without a full stop.
constexpr char kJournalFolder[] = "%LOCALAPPDATA%\\Parcelscope";
constexpr char kSettingsPlace[] = "the registry, under HKEY_CURRENT_USER\\Software\\Parcelscope";
#else
// The same two phrases for other systems. Both names must exist in each branch, as Manual uses
// them without a condition.
constexpr char kJournalFolder[] = "$XDG_STATE_HOME/parcelscope (by default ~/.local/state/parcelscope)";
constexpr char kSettingsPlace[] = "~/.config/Parcelscope/Parcelscope.conf";
#endif

// Builds a new copy on each call, so opening the dialog builds it twice, once for each form.
// Neighbouring literals join into one line and only a comma ends it: a comma left out silently
// merges two entries. Lines that splice in a constant start from a std::string because two
// character arrays cannot be added with +.
std::vector<Section> Manual() {
  return {
      {"Parcelscope",
       {"Parcelscope looks inside GOB archives and edits them. An archive packs many files behind one "
        "index; each entry's name carries its directory, with backslashes between the names. The list "
        "on the left shows the archive's directories (<root> is the top level), the one on the right "
        "the files of the directory selected; the line at the bottom adds up the files selected, or "
        "all of the directory's.",
        "Parcelscope is free software under the MIT licence, copyright the Parcelscope authors; it comes "
        "with no warranty. Help > About names its version and the date it was released."}},
      {"Commands",
       {"New\tmakes an empty archive where you choose and opens it (File menu).",
        "Open\topens an archive; the last four opened are at the foot of the File menu.",
        "Extract Archive\twrites every entry into a folder you choose, the archive's directories "
        "made as folders; what could not be written is told at the end.",
        "Check Archive\tchecks the archive's structure and lists every problem, which Copy puts on "
        "the clipboard.",
        "Close\tcloses the archive.",
        "Exit\tends the program.",
        "Undo\ttakes back the last change made in the window (Import, a drop, Delete, Rename), "
        "newest first: up to 10, within 1 GiB of archives kept for them, and always the newest. It "
        "is refused once another program has changed the archive (Edit menu).",
        "Find\tlists the names that match a pattern: * stands for any characters, ? for one, and "
        "the case of the letters A to Z does not matter. Go To shows the entry chosen.",
        "Preview\tshows the start of the selected file as text, as a hex dump or as a picture.",
        "Contents\tthis help (Help menu).",
        "About Parcelscope\tthe version and the date it was released (Help menu).",
        "Export\twrites the selected files into a folder you choose; a double click on a file does the same.",
        "Export All\twrites every file of the selected directory into a folder.",
        "Import\tadds files from disk to a directory of the archive, a new one if you type its name. "
        "A file whose name the directory holds already is left out.",
        "Delete\tremoves the selected files, or with none selected the whole directory, after you "
        "say yes.",
        "Rename\trenames the selected file; a name with backslashes moves it to another directory.",
        "Export Tree\twrites the selected directory and every directory below it into a folder, with "
        "their folders.",
        "Replace\tputs a file you choose on disk in the place of the selected file, under its name.",
        "Open With Default Program\topens the selected file in the program your system has for its "
        "type; when that program saves it, you are asked whether to update it in the archive.",
        "- Every command on the archive is in the Archive menu, with its key.",
        "- Work that runs longer than half a second (Import, a drop, Delete, Export, Export All, "
        "Extract Archive, Check Archive, opening a large archive) shows a progress window with the "
        "file at work and Cancel. Cancel stops a change before the archive is replaced, so it stays "
        "as it was, and an export between two files, saying how many were written.",
        "- Files and folders dropped on the window are imported into the directory they are dropped "
        "on, or into the one selected; a folder comes in whole. Files the archive has already are "
        "named in one box that offers to replace them, skip them or cancel. With no archive open, "
        "a dropped archive is opened.",
        "- Files dragged from the file list to a file manager are exported there; a directory dragged "
        "from the directory list takes everything below it along.",
        "- A right click on the file list offers Export, Preview, Rename and Delete, on the directory "
        "list Export All, Import and Delete.",
        "- The bar between the two lists moves with the mouse, to give either list more room."}},
      {"Keys",
       {"Ctrl+N, Ctrl+O, Ctrl+W\tNew, Open, Close", "Ctrl+1 to Ctrl+4\tthe recent archives",
        "Ctrl+I, Ctrl+S, Ctrl+Shift+S\tImport, Export, Export All",
        "Ctrl+T, Ctrl+Shift+E\tExport Tree, Extract Archive", "Ctrl+R, Ctrl+E\tReplace, Open With Default Program",
        "Ctrl+K\tCheck Archive", "Ctrl+Z\tUndo", "Ctrl+F\tFind", "F3\tPreview", "F2\tRename", "Delete\tDelete",
        "F1\tthis help", "Ctrl+Q, Alt+F4, Escape\tend the program",
        "Alt and a letter\tthe button or field whose name has that letter underlined"}},
      {"The command line",
       {"parcelscope ARCHIVE opens ARCHIVE at the start. parcelscope-cli lists, extracts, adds, "
        "deletes and renames entries without a window (parcelscope-cli --help); it takes the same "
        "lock, so the two never damage an archive between them."}},
      {"Where files go",
       {"- A change that adds or removes files writes the new archive to a temporary file in TMP, "
        "then beside the archive, and puts it in the archive's place only once it is whole.",
        std::string("- A change written into the archive itself first keeps the bytes it overwrites in a "
                    "journal, beside the archive or else in ") +
            kJournalFolder + ". A change a crash interrupted is undone from it when the archive is next opened.",
        "- For Undo, the archive a change replaced is kept as a hidden file beside it (in the "
        "journals' folder when its journal was there), removed when the archive is closed or the "
        "program ends.",
        "- Files dragged out are written to a folder of their own in the temporary folder, removed "
        "once the drag has ended; a file opened with Open With Default Program, to a folder of its "
        "own that only you can read, removed when the archive is closed. Both go as well when the "
        "program is ended by a signal (SIGTERM, SIGHUP or SIGINT), with the files kept for Undo.",
        std::string("- The recent archives, the window's size, place and splitter, and the folders "
                    "the file dialogs were last used in are kept in ") +
            kSettingsPlace + "."}},
  };
}

// Makes manual text fit to stand between HTML tags; without it the "<root>" in the first section
// would be read as a tag and vanish. Quotes are left alone, so the result does not suit an
// attribute's value.
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      // Each source character is looked at once and the output is never scanned again, so the
      // ampersand that begins an entity written here is not escaped a second time.
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One object serves each opening of the dialog, so HelpProc calls Remember at the start of each
// before it passes on size messages.
ResizableLayout HelpLayout({
    {IDC_HELP_TEXT, false, false, true, true},
    {IDOK, true, true, false, false},
});

INT_PTR HelpProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      HelpLayout.Remember(dialog);
      HWND text = GetDlgItem(dialog, IDC_HELP_TEXT);
      // The plain text goes in first, so a control that does nothing with the message below still
      // shows the manual.
      SetWindowTextA(text, HelpPlainText().c_str());
      std::string rich = HelpRichText();
      // The size leaves out the terminating null, so the receiver has to go by the count. The data
      // pointer is into the local string.
      COPYDATASTRUCT copy{kRichTextData, static_cast<DWORD>(rich.size()), rich.data()};
      // SendMessage returns only once the control has handled the message, which keeps the local
      // string alive long enough; a posted message would arrive after it was gone.
      SendMessageA(text, WM_COPYDATA, reinterpret_cast<WPARAM>(dialog), reinterpret_cast<LPARAM>(&copy));
      ShowTextFromStart(dialog, text);
      // FALSE from WM_INITDIALOG tells the dialog manager not to set the default focus itself.
      return FALSE;
    }
    case WM_GETMINMAXINFO:
    case WM_SIZE:
      HelpLayout.Handle(dialog, message, lParam);
      return FALSE;
    case WM_COMMAND:
      // Escape and the window's close box arrive as IDCANCEL, so both identifiers must end the
      // dialog. Other commands, such as the text control's notifications, fall through unanswered.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

std::string HelpPlainText() {
  std::string text;
  for (const Section& section : Manual()) {
    // An empty line goes between sections, but not above the first.
    if (!text.empty()) text += "\r\n";
    text += section.heading;
    text += "\r\n";
    for (const std::string& line : section.lines) {
      std::string l = line;
      const std::size_t tab = l.find('\t');
      // Only the first tab splits the line: "F3", tab, "Preview" becomes "  F3: Preview". Lines
      // starting "- " pass unchanged, as the dash serves as the bullet here.
      if (tab != std::string::npos) l = "  " + l.substr(0, tab) + ": " + l.substr(tab + 1);
      text += l;
      text += "\r\n";
    }
  }
  return text;
}

std::string HelpRichText() {
  std::string html = "<html><body>";
  for (const Section& section : Manual()) {
    html += "<h3>" + Escaped(section.heading) + "</h3>";
    // Rows and list items are gathered apart while paragraphs go straight out, so a section shows
    // its paragraphs, then its table, then its list, whatever order Manual gives them in.
    std::string table, list;
    for (const std::string& l : section.lines) {
      const std::size_t tab = l.find('\t');
      if (tab != std::string::npos) {
        // The tab is tested before the dash, so a line with both becomes a row. The halves are
        // escaped separately, after the split, and the tab itself is dropped.
        table += "<tr><td><b>" + Escaped(l.substr(0, tab)) + "</b></td><td>" + Escaped(l.substr(tab + 1)) +
                 "</td></tr>";
      } else if (l.rfind("- ", 0) == 0) {
        // The first two characters are cut off because the HTML list draws its own bullet.
        list += "<li>" + Escaped(l.substr(2)) + "</li>";
      } else {
        html += "<p>" + Escaped(l) + "</p>";
      }
    }
    // A section without rows or items, such as the first, gets no empty table or list.
    if (!table.empty()) html += "<table cellspacing=\"4\">" + table + "</table>";
    if (!list.empty()) html += "<ul>" + list + "</ul>";
  }
  return html + "</body></html>";
}

// Returns only when the dialog has closed; its result is dropped, since OK and Cancel mean the
// same here.
void ShowHelp(HWND window) { DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_HELP), window, HelpProc, 0); }
