// The program's resources: dialog templates, the main menu, the icon and the version block.
#include "resources/resources.h"
#include "resources/templates.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/resource.h"

namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

// Caption, system menu, minimize and maximize boxes, a sizing border, centred.
constexpr DWORD kMainStyle = 0x00CF0840;
// The visible bit, 0x10000000, is left out, so a window made with this style stays hidden until it
// is shown; kProgressStyle differs from it by that bit alone.
constexpr DWORD kPopupStyle = 0x80C808C0;     // pop-up, caption, system menu, modal frame, centred
// The leading 5 of the control styles is child and visible together. Sorting is the bit 0x0002: a
// string added goes to its place in the sorted order, so its row is not the number of strings
// added before it.
constexpr DWORD kListStyle = 0x50A10103;      // sorted, notifies, no integral height, scroll, border
// Differs by 0x0800. With extended selection several rows can be chosen at once, so the choice has
// to be read as a set of rows, not as the one current row.
constexpr DWORD kFileListStyle = 0x50A10903;  // as kListStyle, with extended selection
// Without the sideways scrolling, 0x0080, typing would stop where the text fills the width of the
// box.
constexpr DWORD kEditStyle = 0x50810080;      // border, scrolls sideways, tab stop
constexpr DWORD kButtonStyle = 0x50010000;    // push button, tab stop
// The low bit makes it the button that Enter presses. Each dialog here that uses it gives it to
// one button only.
constexpr DWORD kDefButtonStyle = 0x50010001;
// A label takes '&' as the mark of its shortcut letter and does not draw it, so text set while the
// program runs must double an '&' that is to be seen.
constexpr DWORD kLabelStyle = 0x50000000;  // left-aligned
// As kLabelStyle, with a sunken edge (0x1000) and the bit that starts a new group of controls
// (0x20000).
constexpr DWORD kSunkenLabelStyle = 0x50021000;
// A button control of the group box type, 7: a frame with a title. It has no tab stop, so the Tab
// key passes it by.
constexpr DWORD kGroupStyle = 0x50000007;
// The sort bit is cleared. While strings are only appended, row n is the nth string added, which
// lets a row number serve as an index into a list kept beside the box.
constexpr DWORD kUnsortedListStyle = 0x50A10101;  // as kListStyle, in the order items are added
// Read-only, several lines, both scroll bars, tab stop.
constexpr DWORD kViewerStyle = 0x50B108C4;
// Read-only, several lines wrapped at the box's width, a vertical scroll bar, tab stop.
constexpr DWORD kHelpStyle = 0x50A10844;
// The static control's bitmap type, 0x0E: it draws a bitmap it is given while the program runs,
// which is why its template text is empty.
constexpr DWORD kPictureStyle = 0x5000000E;
// The progress window is made while work runs and shows itself: as kPopupStyle, visible.
constexpr DWORD kProgressStyle = 0x90C808C0;
// Keeping '&' as it is matters for names: with kLabelStyle a file called "a&b" would lose the sign
// and show an underlined b.
constexpr DWORD kProgressNameStyle = 0x50008080;  // left-aligned, one line cut in the middle, '&' as it is
constexpr DWORD kProgressBarStyle = 0x50800001;   // smooth, border
// A dialog the user may resize: a pop-up with a caption, system menu, sizing border and maximize
// box, centred.
constexpr DWORD kSizablePopupStyle = 0x80CD08C0;
constexpr DWORD kIconStyle = 0x50000003;  // SS_ICON

// A doubled backslash here is one in the text on screen. The label that shows it has no prefix bit
// set, so a '&' added to the note would turn into a shortcut mark.
const char kRenameNote[] =
    "To create a new directory, simply select <root> then type in the directory followed by '\\' "
    "then the filename. (Ex: abc\\test.txt will rename the file to test.txt, and put it in the "
    "directory abc)";

// Each entry gives id, caption, style, x, y, width, height, font, point size, menu id (0 for none)
// and controls; each control gives kind, id, text, x, y, width, height and style. Positions and
// sizes are in dialog units, which follow the font, so changing the font rescales the whole
// dialog. The order of the controls is the order in which Tab visits them. Controls with id -1
// cannot be told apart by id, so one whose text must change needs an id of its own. The array's
// length must go up with each dialog added, or the build fails.
const std::array<DialogTemplate, 11> Dialogs = {{
    {IDD_MAIN,
     "Parcelscope",
     kMainStyle,
     0,
     0,
     372,
     202,
     "MS Sans Serif",
     8,
     IDM_MAIN,
     {
         {ControlKind::ListBox, IDC_DIRECTORIES, "", 5, 15, 90, 160, kListStyle},
         {ControlKind::ListBox, IDC_FILES, "", 100, 15, 210, 160, kFileListStyle},
         {ControlKind::Static, -1, "Directories:", 5, 5, 90, 8, kLabelStyle},
         {ControlKind::Static, -1, "Files:", 100, 5, 210, 8, kLabelStyle},
         {ControlKind::PushButton, IDC_IMPORT, "&Import", 315, 55, 50, 14, kButtonStyle},
         {ControlKind::PushButton, IDC_EXPORT, "E&xport", 315, 15, 50, 14, kButtonStyle},
         {ControlKind::PushButton, IDC_EXPORT_ALL, "Export &All", 315, 35, 50, 14, kButtonStyle},
         {ControlKind::Static, IDC_STATUS, "", 10, 185, 350, 8, kLabelStyle},
         {ControlKind::GroupBox, IDC_STATUS_FRAME, "", 5, 180, 360, 15, kGroupStyle},
         {ControlKind::PushButton, IDC_DELETE, "&Delete", 315, 75, 50, 14, kButtonStyle},
         {ControlKind::PushButton, IDC_RENAME, "&Rename", 315, 95, 50, 14, kButtonStyle},
     }},
    {IDD_CHOOSE_DIRECTORY,
     "Choose Directory",
     kPopupStyle,
     0,
     0,
     187,
     162,
     "MS Sans Serif",
     8,
     0,
     {
         {ControlKind::DefPushButton, IDOK, "&OK", 130, 20, 50, 14, kDefButtonStyle},
         {ControlKind::PushButton, IDCANCEL, "&Cancel", 130, 40, 50, 14, kButtonStyle},
         {ControlKind::ListBox, IDC_FOLDERS, "", 5, 20, 115, 135, kListStyle},
         {ControlKind::Static, IDC_FOLDER_PATH, "Static", 5, 5, 175, 10, kSunkenLabelStyle},
         {ControlKind::PushButton, IDC_NEW_DIR, "&New Dir", 130, 60, 50, 14, kButtonStyle},
     }},
    {IDD_NEW_DIRECTORY,
     "Create New Directory",
     kPopupStyle,
     0,
     0,
     186,
     57,
     "MS Sans Serif",
     8,
     0,
     {
         {ControlKind::Edit, IDC_NEW_DIR_NAME, "", 5, 15, 175, 14, kEditStyle},
         {ControlKind::DefPushButton, IDOK, "&OK", 130, 35, 50, 14, kDefButtonStyle},
         {ControlKind::PushButton, IDCANCEL, "&Cancel", 75, 35, 50, 14, kButtonStyle},
         {ControlKind::Static, -1, "&Directory Name:", 5, 5, 75, 8, kLabelStyle},
     }},
    {IDD_ARCHIVE_DIRECTORY,
     "Directory",
     kPopupStyle,
     0,
     0,
     187,
     137,
     "MS Sans Serif",
     8,
     0,
     {
         {ControlKind::Edit, IDC_NAME_EDIT, "", 5, 115, 175, 14, kEditStyle},
         {ControlKind::ListBox, IDC_DIRECTORIES, "", 5, 15, 120, 90, kListStyle},
         {ControlKind::DefPushButton, IDOK, "&OK", 130, 5, 50, 14, kDefButtonStyle},
         {ControlKind::PushButton, IDCANCEL, "&Cancel", 130, 25, 50, 14, kButtonStyle},
         {ControlKind::Static, -1, "&New Directory:", 5, 105, 110, 8, kLabelStyle},
         {ControlKind::Static, -1, "Existing Directories:", 5, 5, 115, 8, kLabelStyle},
     }},
    {IDD_RENAME,
     "Rename",
     kPopupStyle,
     0,
     0,
     177,
     197,
     "MS Sans Serif",
     8,
     0,
     {
         {ControlKind::Edit, IDC_NAME_EDIT, "", 5, 120, 165, 14, kEditStyle},
         {ControlKind::ListBox, IDC_DIRECTORIES, "", 5, 15, 105, 95, kListStyle},
         {ControlKind::DefPushButton, IDOK, "&OK", 120, 5, 50, 14, kDefButtonStyle},
         {ControlKind::PushButton, IDCANCEL, "&Cancel", 120, 25, 50, 14, kButtonStyle},
         {ControlKind::GroupBox, -1, "Note:", 5, 140, 165, 50, kGroupStyle},
         {ControlKind::Static, -1, kRenameNote, 10, 150, 155, 40, kLabelStyle},
         {ControlKind::Static, -1, "Existing Directories:", 5, 5, 105, 8, kLabelStyle},
         {ControlKind::Static, -1, "&File Name:", 5, 110, 165, 8, kLabelStyle},
     }},
    {IDD_PREVIEW,
     "Preview",
     kSizablePopupStyle,
     0,
     0,
     320,
     220,
     "MS Sans Serif",
     8,
     0,
     {
         {ControlKind::Edit, IDC_PREVIEW_TEXT, "", 5, 5, 310, 190, kViewerStyle},
         {ControlKind::Static, IDC_PREVIEW_PICTURE, "", 5, 5, 310, 190, kPictureStyle},
         {ControlKind::DefPushButton, IDOK, "&OK", 265, 200, 50, 14, kDefButtonStyle},
     }},
    {IDD_FIND,
     "Find",
     kPopupStyle,
     0,
     0,
     222,
     172,
     "MS Sans Serif",
     8,
     0,
     {
         {ControlKind::Static, -1, "&Pattern (* and ?):", 5, 5, 155, 8, kLabelStyle},
         {ControlKind::Edit, IDC_FIND_PATTERN, "", 5, 15, 155, 14, kEditStyle},
         {ControlKind::ListBox, IDC_FIND_MATCHES, "", 5, 35, 155, 118, kUnsortedListStyle},
         {ControlKind::Static, IDC_FIND_COUNT, "0 matches", 5, 157, 155, 8, kLabelStyle},
         {ControlKind::DefPushButton, IDOK, "&Go To", 166, 15, 50, 14, kDefButtonStyle},
         {ControlKind::PushButton, IDCANCEL, "&Cancel", 166, 35, 50, 14, kButtonStyle},
     }},
    {IDD_CHECK_RESULT,
     "Check Archive",
     kSizablePopupStyle,
     0,
     0,
     320,
     200,
     "MS Sans Serif",
     8,
     0,
     {
         {ControlKind::Static, IDC_CHECK_ICON, "", 7, 7, 21, 20, kIconStyle},
         {ControlKind::Static, IDC_CHECK_SUMMARY, "", 35, 12, 278, 8, kLabelStyle},
         {ControlKind::Edit, IDC_CHECK_TEXT, "", 5, 32, 310, 143, kViewerStyle},
         {ControlKind::PushButton, IDC_CHECK_COPY, "&Copy", 210, 180, 50, 14, kButtonStyle},
         {ControlKind::DefPushButton, IDOK, "&OK", 265, 180, 50, 14, kDefButtonStyle},
     }},
    {IDD_HELP,
     "Parcelscope Help",
     kSizablePopupStyle,
     0,
     0,
     340,
     260,
     "MS Sans Serif",
     8,
     0,
     {
         {ControlKind::Edit, IDC_HELP_TEXT, "", 5, 5, 330, 230, kHelpStyle},
         {ControlKind::DefPushButton, IDOK, "&Close", 285, 240, 50, 14, kDefButtonStyle},
     }},
    // The names come in the order the drop found them; Skip, which changes nothing already there,
    // is what Enter answers.
    {IDD_DROP_EXISTING,
     "Files Already in the Archive",
     kPopupStyle,
     0,
     0,
     240,
     150,
     "MS Sans Serif",
     8,
     0,
     {
         {ControlKind::Static, IDC_EXISTING_TEXT, "", 5, 5, 175, 24, kLabelStyle},
         {ControlKind::ListBox, IDC_EXISTING_NAMES, "", 5, 30, 175, 113, kUnsortedListStyle},
         {ControlKind::PushButton, IDC_REPLACE, "&Replace", 185, 30, 50, 14, kButtonStyle},
         {ControlKind::DefPushButton, IDC_SKIP, "&Skip", 185, 48, 50, 14, kDefButtonStyle},
         {ControlKind::PushButton, IDCANCEL, "&Cancel", 185, 66, 50, 14, kButtonStyle},
     }},
    // The caption is the work's, set when the window is made.
    {IDD_PROGRESS,
     "Parcelscope",
     kProgressStyle,
     0,
     0,
     220,
     62,
     "MS Sans Serif",
     8,
     0,
     {
         {ControlKind::Static, IDC_PROGRESS_NAME, "", 7, 7, 206, 10, kProgressNameStyle},
         {ControlKind::Progress, IDC_PROGRESS_BAR, "", 7, 21, 206, 10, kProgressBarStyle},
         {ControlKind::PushButton, IDCANCEL, "&Cancel", 85, 40, 50, 14, kButtonStyle},
     }},
}};

// An item with empty text is a separator. What follows the tab in an item is only shown; the key
// itself works through MainAccelerators, so a shortcut has to be changed in both places. Items
// that carry an IDC_ id send the same command as the button with that id. The flag after a popup's
// text sets it at the right end of the bar, as for Help. Within one popup each letter after '&'
// should be used once: Rename takes n because Replace has R.
const platform::MenuTemplate MainMenu = {
    IDM_MAIN,
    {
        {"&File",
         false,
         {{"&New\tCtrl+N", IDM_FILE_NEW},
          {"&Open\tCtrl+O", IDM_FILE_OPEN},
          {"&Close\tCtrl+W", IDM_FILE_CLOSE},
          {"", 0},
          {"E&xit\tCtrl+Q", IDM_FILE_EXIT}}},
        {"&Edit", false, {{"&Undo\tCtrl+Z", IDM_EDIT_UNDO}}},
        // Every command on the open archive, each the very command of its button. Its own letter
        // is C: the buttons have I, X, A, D and R.
        {"Ar&chive",
         false,
         {{"&Import...\tCtrl+I", IDC_IMPORT},
          {"E&xport...\tCtrl+S", IDC_EXPORT},
          {"Export &All...\tCtrl+Shift+S", IDC_EXPORT_ALL},
          {"Export &Tree...\tCtrl+T", IDM_ARCHIVE_EXPORT_TREE},
          {"&Extract Archive...\tCtrl+Shift+E", IDM_FILE_EXTRACT_ARCHIVE},
          {"", 0},
          {"&Replace...\tCtrl+R", IDM_ARCHIVE_REPLACE},
          {"&Open With Default Program\tCtrl+E", IDM_ARCHIVE_OPEN_WITH},
          {"&Delete\tDel", IDC_DELETE},
          {"Re&name...\tF2", IDC_RENAME},
          {"", 0},
          {"&Preview\tF3", IDM_VIEW_PREVIEW},
          {"&Find...\tCtrl+F", IDM_EDIT_FIND},
          {"&Check Archive\tCtrl+K", IDM_FILE_CHECK}}},
        {"&Help", true, {{"&Contents\tF1", IDM_HELP_CONTENTS}, {"", 0}, {"&About Parcelscope", IDM_HELP_ABOUT}}},
    }};

// The keys of the main window's commands, as its menus name them; those of the buttons' commands
// press the buttons.
const platform::AcceleratorTemplate MainAccelerators = {
    IDA_MAIN,
    {
        {FVIRTKEY, VK_DELETE, IDC_DELETE},
        {FVIRTKEY, VK_F2, IDC_RENAME},
        {FVIRTKEY, VK_F3, IDM_VIEW_PREVIEW},
        {FVIRTKEY, VK_F1, IDM_HELP_CONTENTS},
        {FVIRTKEY | FCONTROL, 'N', IDM_FILE_NEW},
        {FVIRTKEY | FCONTROL, 'O', IDM_FILE_OPEN},
        {FVIRTKEY | FCONTROL, 'W', IDM_FILE_CLOSE},
        {FVIRTKEY | FCONTROL, 'Q', IDM_FILE_EXIT},
        {FVIRTKEY | FCONTROL, 'F', IDM_EDIT_FIND},
        {FVIRTKEY | FCONTROL, 'Z', IDM_EDIT_UNDO},
        {FVIRTKEY | FCONTROL, 'I', IDC_IMPORT},
        {FVIRTKEY | FCONTROL, 'S', IDC_EXPORT},
        {FVIRTKEY | FCONTROL | FSHIFT, 'S', IDC_EXPORT_ALL},
        {FVIRTKEY | FCONTROL, 'T', IDM_ARCHIVE_EXPORT_TREE},
        {FVIRTKEY | FCONTROL | FSHIFT, 'E', IDM_FILE_EXTRACT_ARCHIVE},
        {FVIRTKEY | FCONTROL, 'R', IDM_ARCHIVE_REPLACE},
        {FVIRTKEY | FCONTROL, 'E', IDM_ARCHIVE_OPEN_WITH},
        {FVIRTKEY | FCONTROL, 'K', IDM_FILE_CHECK},
        // The recent archives, as the File menu lists them.
        {FVIRTKEY | FCONTROL, '1', IDM_FILE_RECENT},
        {FVIRTKEY | FCONTROL, '2', IDM_FILE_RECENT + 1},
        {FVIRTKEY | FCONTROL, '3', IDM_FILE_RECENT + 2},
        {FVIRTKEY | FCONTROL, '4', IDM_FILE_RECENT + 3},
    }};

// One 32 x 32 image in the sixteen colours of the standard palette: a parcel under a lens.
// Each character is a palette index in hexadecimal; '.' is transparent.
const char* const kIconRows[32] = {
    "................................", "................................", "................................",
    "......................44........", "....................444444......", "...................44EEEE44.....",
    "........BBBBBBBBB744EFEEEE44....", ".......BBBBBBBBB774EFFEEEEE4....", "......BBBBBBBBB7744EEEEEEEE44...",
    ".....BBBBBBBBB77B44EEEEEEEE44...", "....BBBBBBBBB77BBB4EEEEEEEE4....", "...BBBBBBBBB77BBBB44EEEEEE44....",
    "..0000000000000000044EEEE400....", "..033333333773333333444444100...", "..0333333337733333333044111100..",
    "..03333333377333333330111111.00.", "..03333333377333333330111111..00", "..03333333377333333330111111...0",
    "..03333333377333333330111111....", "..03333333377333333330111111....", "..03333333377333333330111111....",
    "..03333333377333333330111111....", "..03333333377333333330111111....", "..03333333377333333330111111....",
    "..0333333337733333333011111.....", "..033333333773333333301111......", "..03333333377333333330111.......",
    "..0333333337733333333011........", "..033333333773333333301.........", "..00000000000000000000..........",
    "................................", "................................",
};

// Turns the character rows into palette indexes and a mask, both row by row from the top, 32 * 32
// = 1024 entries each. A reader finds pixel (x, y) at y * 32 + x; the icon file's bottom-up order
// is made only when the file is written.
platform::IconGroupTemplate MakeIcon() {
  // Colours are 0xRRGGBB, and their position is the digit used in the rows: B is entry 11, yellow,
  // and E is entry 14, cyan. With sixteen entries the icon writer stores four bits a pixel; a
  // seventeenth would move it to eight.
  platform::IconImage image{32,
                            32,
                            {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
                             0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF},
                            {},
                            {}};
  // The array has room for 32 rows, and a row left out would be a null pointer here.
  for (const char* row : kIconRows) {
    for (int x = 0; x < 32; ++x) {
      // The width is fixed, not measured, so each string must have at least 32 characters; a
      // shorter one would be read past its end.
      char c = row[x];
      bool clear = c == '.';
      // '4' gives 4 and 'B' gives 11. The dot must be tested first, because it sorts below '0' and
      // would give 46 - 48 = -2. Letters must be capitals from A to F: 'b' would give 43, far
      // outside the palette.
      int index = clear ? 0 : (c <= '9' ? c - '0' : c - 'A' + 10);
      image.pixels.push_back(static_cast<std::uint8_t>(index));
      // A dot and a '0' both store index 0, so only the mask tells a transparent pixel (1) from a
      // black one (0).
      image.mask.push_back(clear ? 1 : 0);
    }
  }
  // The group holds this one size. The resource script writer accepts a single icon group, so
  // another size belongs in this list and not in a second group.
  return {IDI_PROGRAM, {image}};
}

// The version block's file version holds four numbers: release 1.1.0 is file version 1.1.0.0.
std::string FileVersion(std::string version) {
  // The dots are counted once, before anything is added: 1.1.0 has two and gets one ".0", while a
  // bare 2 has none and becomes 2.0.0.0. A version that already has four numbers is left alone.
  for (auto dots = std::count(version.begin(), version.end(), '.'); dots < 3; ++dots) version += ".0";
  return version;
}

}  // namespace

namespace resources {

// Null is an ordinary answer: the resource script writer tries every id from 1 to 0xFFFF and
// writes those that are found. If two dialogs shared an id, the first would hide the second.
const platform::DialogTemplate* FindDialogTemplate(int id) {
  for (const platform::DialogTemplate& d : Dialogs) {
    // The loop variable has to stay a reference. The address returned is that of the array's own
    // entry, which lasts as long as the program; a copy would be gone on return.
    if (d.id == id) return &d;
  }
  return nullptr;
}

// The menu, the accelerators and the dialogs are built while the program starts, in no fixed order
// against the globals of other source files. Handing these functions over that early is fine, as
// register_templates.cpp does, but calling them from another global's initializer could reach a
// template not yet built.
const platform::MenuTemplate* FindMenuTemplate(int id) { return id == MainMenu.id ? &MainMenu : nullptr; }

// There is one table, so its id is simply compared. As with the other lookups, the caller gets a
// pointer to shared constant data and must not free it.
const platform::AcceleratorTemplate* FindAcceleratorTemplate(int id) {
  return id == MainAccelerators.id ? &MainAccelerators : nullptr;
}

const platform::IconGroupTemplate* FindIconGroup(int id) {
  // Built at the first call, whatever id is asked for, and kept. The script writer calls this for
  // each possible id, so building the icon anew each time would repeat the work 65,535 times, and
  // the pointer returned would not outlive the call.
  static const platform::IconGroupTemplate icon = MakeIcon();
  return id == icon.id ? &icon : nullptr;
}

const platform::VersionTemplate& ProgramVersion() {
  static const platform::VersionTemplate version{FileVersion(PARCELSCOPE_VERSION), PARCELSCOPE_VERSION, "Parcelscope",
                                                 "Parcelscope GOB archive viewer and editor"};
  return version;
}

}  // namespace resources
