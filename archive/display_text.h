// Stored names are bytes. A person reads them as UTF-8 where they are valid UTF-8 and otherwise as
// Windows-1252, the code page archives written on Windows use; both ways of showing a name, and
// the way back from what a person types or a disk names, live here so every front end agrees.
#pragma once

#include <string>
#include <string_view>

namespace archive {

// True when bytes are UTF-8: no overlong form, no surrogate, nothing past U+10FFFF, nothing cut.
bool IsValidUtf8(std::string_view bytes);

// The name as UTF-8: unchanged when it is valid UTF-8, else each byte read as Windows-1252 (the
// five bytes that code page leaves undefined read as the C1 controls of the same value, as Windows
// converts them). Pure ASCII stays byte for byte.
std::string DisplayText(std::string_view stored);
// The same, appended to out.
void AppendDisplayText(std::string& out, std::string_view stored);

// The bytes a name typed or read from a disk as UTF-8 is stored as: Windows-1252 when every one
// of its characters has a byte there and those bytes are not UTF-8 themselves, else the UTF-8
// bytes unchanged (as is text that is not UTF-8 at all). DisplayText of the result gives the text
// back.
std::string StoredText(std::string_view utf8);

// A stored name as this system's disks name files, and the system's own text (a file's name on a
// disk, a name typed into a dialog) as it is stored. The system's text is UTF-8 on both systems:
// Linux speaks it, and the Windows program runs in the UTF-8 code page (its manifest) with every
// text it shows in a window converted on the way (platform/windows/program_text.h). Pure ASCII is
// the same everywhere.
std::string DiskFileName(std::string_view stored);
std::string StoredFromSystemText(std::string_view text);

}  // namespace archive
