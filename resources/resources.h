// Resource and control ids, shared by the templates and the program.
#pragma once

// Dialogs.
constexpr int IDD_MAIN = 102;
constexpr int IDD_CHOOSE_DIRECTORY = 104;
constexpr int IDD_NEW_DIRECTORY = 105;
constexpr int IDD_ARCHIVE_DIRECTORY = 107;
constexpr int IDD_RENAME = 108;
constexpr int IDD_PREVIEW = 109;
constexpr int IDD_FIND = 110;

// The result of Check Archive, and the help window.
constexpr int IDD_CHECK_RESULT = 120;
constexpr int IDD_HELP = 121;

// Menu, icon.
constexpr int IDM_MAIN = 101;
constexpr int IDI_PROGRAM = 103;
// The main window's keyboard accelerators.
constexpr int IDA_MAIN = 111;

// Menu commands.
constexpr int IDM_FILE_NEW = 57600;
constexpr int IDM_FILE_OPEN = 57601;
constexpr int IDM_FILE_CLOSE = 57602;
constexpr int IDM_FILE_EXIT = 40004;
constexpr int IDM_HELP_ABOUT = 40005;
constexpr int IDM_EDIT_FIND = 40001;
constexpr int IDM_VIEW_PREVIEW = 40002;
constexpr int IDM_FILE_CHECK = 40003;
// Help > Contents, and the recent archives of the File menu: the first, then each after it.
constexpr int IDM_HELP_CONTENTS = 40010;
constexpr int IDM_FILE_RECENT = 40011;
constexpr int kRecentFileCount = 4;

// Controls of the main window.
constexpr int IDC_DIRECTORIES = 1000;  // also the list of dialogs 107 and 108
constexpr int IDC_FILES = 1001;
constexpr int IDC_IMPORT = 1002;
constexpr int IDC_EXPORT = 1003;
constexpr int IDC_EXPORT_ALL = 1004;
constexpr int IDC_STATUS = 1015;
constexpr int IDC_DELETE = 1016;
constexpr int IDC_RENAME = 1017;
constexpr int IDC_STATUS_FRAME = 1018;  // the group box round the status line

// Controls of the folder chooser and its new-folder prompt.
constexpr int IDC_FOLDERS = 1000;
constexpr int IDC_FOLDER_PATH = 1006;
constexpr int IDC_NEW_DIR = 1007;
constexpr int IDC_NEW_DIR_NAME = 1008;

// The edit box of dialogs 107 and 108.
constexpr int IDC_NAME_EDIT = 1014;

// The Preview dialog.
constexpr int IDC_PREVIEW_TEXT = 1100;
constexpr int IDC_PREVIEW_PICTURE = 1104;
// The tag of the WM_COPYDATA that hands the picture control an image file's bytes. A front end
// that can decode the image shows it; Windows' own static control ignores the message, and the
// text stays.
constexpr unsigned long kPictureFileData = 0x50494354;  // "PICT"
// The tag of the WM_COPYDATA that hands a list the paths of the files its drag carries, each ended
// by a zero byte.
constexpr unsigned long kDragFileList = 0x44524147;  // "DRAG"

// The Find dialog.
constexpr int IDC_FIND_PATTERN = 1101;
constexpr int IDC_FIND_MATCHES = 1102;
constexpr int IDC_FIND_COUNT = 1103;

// The result of Check Archive: the icon, the summary, every problem a line, and Copy.
constexpr int IDC_CHECK_ICON = 1120;
constexpr int IDC_CHECK_SUMMARY = 1121;
constexpr int IDC_CHECK_TEXT = 1122;
constexpr int IDC_CHECK_COPY = 1123;

// The help window's text. The program hands the control the manual as rich text too (WM_COPYDATA
// with this tag); a front end that can show it does, and Windows' own edit box ignores it and keeps
// the plain text.
constexpr int IDC_HELP_TEXT = 1125;
constexpr unsigned long kRichTextData = 0x48544D4C;  // "HTML"

// The progress window of long work, which the user may stop with its Cancel (IDCANCEL).
constexpr int IDD_PROGRESS = 130;
constexpr int IDC_PROGRESS_NAME = 1150;  // the file or entry at work
constexpr int IDC_PROGRESS_BAR = 1151;

// Edit > Undo, File > Extract Archive...
constexpr int IDM_EDIT_UNDO = 40030;
constexpr int IDM_FILE_EXTRACT_ARCHIVE = 40031;

// The Archive menu's commands that have no button: a directory with everything below it, one file
// put in the place of an entry, and an entry handed to the system's program for its type.
constexpr int IDM_ARCHIVE_EXPORT_TREE = 40032;
constexpr int IDM_ARCHIVE_REPLACE = 40033;
constexpr int IDM_ARCHIVE_OPEN_WITH = 40034;

// The box of a drop whose names the archive has already: what the drop says, the names, and the
// three answers (Replace ends the dialog with 1, Skip with 2, Cancel with 0).
constexpr int IDD_DROP_EXISTING = 113;
constexpr int IDC_EXISTING_TEXT = 1130;
constexpr int IDC_EXISTING_NAMES = 1131;
constexpr int IDC_REPLACE = 1132;
constexpr int IDC_SKIP = 1133;
constexpr int kDropReplace = 1;
constexpr int kDropSkip = 2;

// The directory list's own menu's Delete: that directory, after its question, whatever files of it
// are selected.
constexpr int IDM_DELETE_DIRECTORY = 40035;
