// Writes the program's resources as a Windows resource script, and its icon as an .ico file, from
// the same data the Linux build turns into windows: one source of truth for both builds.
//
//   parcelscope-rc SCRIPT.rc ICON.ico
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/resource.h"
#include "resources/templates.h"

namespace {

using platform::ControlKind;

// A resource script string: quotes doubled, and backslashes doubled since the compiler reads
// escapes in strings.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') {
      out += "\"\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";  // a menu item's shortcut, set to the right
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Hex(unsigned long value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", value);
  return text;
}

const char* ClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::ListBox:
      return "\"LISTBOX\"";
    case ControlKind::Edit:
      return "\"EDIT\"";
    case ControlKind::Static:
      return "\"STATIC\"";
    case ControlKind::PushButton:
    case ControlKind::DefPushButton:
    case ControlKind::GroupBox:
      return "\"BUTTON\"";
    case ControlKind::Progress:
      return "\"msctls_progress32\"";
  }
  return "\"STATIC\"";
}

void WriteDialog(std::ostream& out, const platform::DialogTemplate& d) {
  out << d.id << " DIALOG " << d.x << ", " << d.y << ", " << d.cx << ", " << d.cy << "\n";
  out << "STYLE " << Hex(d.style) << "\n";
  out << "CAPTION " << Quoted(d.caption) << "\n";
  if (d.menuId != 0) out << "MENU " << d.menuId << "\n";
  out << "FONT " << d.fontPointSize << ", " << Quoted(d.fontName) << "\n";
  out << "BEGIN\n";
  for (const platform::ControlTemplate& c : d.controls) {
    // Every style bit is spelt out, so nothing the compiler would add by default is missing or extra.
    out << "  CONTROL " << Quoted(c.text) << ", " << c.id << ", " << ClassOf(c.kind) << ", " << Hex(c.style) << ", "
        << c.x << ", " << c.y << ", " << c.cx << ", " << c.cy << "\n";
  }
  out << "END\n\n";
}

void WriteMenu(std::ostream& out, const platform::MenuTemplate& m) {
  constexpr unsigned kRightJustify = 0x4000;  // MFT_RIGHTJUSTIFY
  constexpr unsigned kSeparator = 0x0800;     // MFT_SEPARATOR
  out << m.id << " MENUEX\nBEGIN\n";
  for (const platform::MenuPopupTemplate& p : m.popups) {
    out << "  POPUP " << Quoted(p.text) << ", 0, " << Hex(p.rightJustified ? kRightJustify : 0) << "\n";
    out << "  BEGIN\n";
    for (const platform::MenuItemTemplate& item : p.items) {
      if (item.text.empty()) {
        out << "    MENUITEM \"\", 0, " << Hex(kSeparator) << "\n";
      } else {
        out << "    MENUITEM " << Quoted(item.text) << ", " << item.id << "\n";
      }
    }
    out << "  END\n";
  }
  out << "END\n\n";
}

void WriteAccelerators(std::ostream& out, const platform::AcceleratorTemplate& table) {
  out << table.id << " ACCELERATORS\nBEGIN\n";
  for (const ACCEL& key : table.keys) {
    out << "  " << key.key << ", " << key.cmd << ", VIRTKEY";
    if (key.fVirt & FCONTROL) out << ", CONTROL";
    if (key.fVirt & FALT) out << ", ALT";
    if (key.fVirt & FSHIFT) out << ", SHIFT";
    out << "\n";
  }
  out << "END\n\n";
}

void PutLE(std::string& out, unsigned long value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One image as an icon file holds it: a bitmap header of twice the height (colour and mask), the
// palette, the colour rows and the mask rows, both from the bottom up, each row padded to 32 bits.
std::string IconBitmap(const platform::IconImage& image) {
  const int bits = image.palette.size() <= 2 ? 1 : image.palette.size() <= 16 ? 4 : 8;
  const int colours = 1 << bits;
  const int rowBytes = ((image.width * bits + 31) / 32) * 4;
  const int maskRowBytes = ((image.width + 31) / 32) * 4;
  std::string out;
  PutLE(out, 40, 4);
  PutLE(out, static_cast<unsigned long>(image.width), 4);
  PutLE(out, static_cast<unsigned long>(image.height * 2), 4);
  PutLE(out, 1, 2);
  PutLE(out, static_cast<unsigned long>(bits), 2);
  PutLE(out, 0, 4);  // no compression
  PutLE(out, static_cast<unsigned long>((rowBytes + maskRowBytes) * image.height), 4);
  PutLE(out, 0, 4);
  PutLE(out, 0, 4);
  PutLE(out, 0, 4);
  PutLE(out, 0, 4);
  for (int i = 0; i < colours; ++i) {
    std::uint32_t rgb = i < static_cast<int>(image.palette.size()) ? image.palette[i] : 0;
    out += static_cast<char>(rgb & 0xFF);          // blue
    out += static_cast<char>((rgb >> 8) & 0xFF);   // green
    out += static_cast<char>((rgb >> 16) & 0xFF);  // red
    out += '\0';
  }
  for (int y = image.height - 1; y >= 0; --y) {
    std::string row(static_cast<std::size_t>(rowBytes), '\0');
    for (int x = 0; x < image.width; ++x) {
      std::size_t at = static_cast<std::size_t>(y * image.width + x);
      // A transparent pixel is black in the colour image, so the mask alone decides what shows.
      unsigned index = image.mask[at] ? 0 : image.pixels[at];
      int bit = x * bits;
      row[static_cast<std::size_t>(bit / 8)] |= static_cast<char>(index << (8 - bits - bit % 8));
    }
    out += row;
  }
  for (int y = image.height - 1; y >= 0; --y) {
    std::string row(static_cast<std::size_t>(maskRowBytes), '\0');
    for (int x = 0; x < image.width; ++x) {
      if (image.mask[static_cast<std::size_t>(y * image.width + x)]) {
        row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
      }
    }
    out += row;
  }
  return out;
}

std::string IconFile(const platform::IconGroupTemplate& group) {
  std::vector<std::string> images;
  for (const platform::IconImage& image : group.images) images.push_back(IconBitmap(image));
  std::string out;
  PutLE(out, 0, 2);
  PutLE(out, 1, 2);  // an icon, not a cursor
  PutLE(out, images.size(), 2);
  unsigned long offset = 6 + 16 * images.size();
  for (std::size_t i = 0; i < images.size(); ++i) {
    const platform::IconImage& image = group.images[i];
    int colours = image.palette.size() <= 16 ? static_cast<int>(image.palette.size()) : 0;
    out += static_cast<char>(image.width >= 256 ? 0 : image.width);
    out += static_cast<char>(image.height >= 256 ? 0 : image.height);
    out += static_cast<char>(colours);
    out += '\0';
    PutLE(out, 1, 2);
    PutLE(out, image.palette.size() <= 2 ? 1 : image.palette.size() <= 16 ? 4 : 8, 2);
    PutLE(out, images[i].size(), 4);
    PutLE(out, offset, 4);
    offset += images[i].size();
  }
  for (const std::string& image : images) out += image;
  return out;
}

// "1.0.0.1" as the four numbers a version block's fixed part wants; "1.1.0" is 1,1,0,0.
std::string VersionNumbers(const std::string& text) {
  std::string out = text;
  int numbers = 1;
  for (char& c : out) {
    if (c == '.') {
      c = ',';
      ++numbers;
    }
  }
  for (; numbers < 4; ++numbers) out += ",0";
  return out;
}

void WriteVersion(std::ostream& out, const platform::VersionTemplate& v) {
  out << "1 VERSIONINFO\n";
  out << "FILEVERSION " << VersionNumbers(v.fileVersion) << "\n";
  out << "PRODUCTVERSION " << VersionNumbers(v.productVersion) << "\n";
  out << "FILEOS 0x40004\n";  // VOS_NT_WINDOWS32
  out << "FILETYPE 0x1\n";    // VFT_APP
  out << "BEGIN\n  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"040904E4\"\n    BEGIN\n";
  // The fields Explorer's Properties and Details show beside the version: who makes it, under what
  // terms, and the file's own name, which tells a renamed copy.
  out << "      VALUE \"CompanyName\", \"The Parcelscope authors\"\n";
  out << "      VALUE \"FileDescription\", " << Quoted(v.fileDescription) << "\n";
  out << "      VALUE \"FileVersion\", " << Quoted(v.fileVersion) << "\n";
  out << "      VALUE \"InternalName\", \"parcelscope\"\n";
  out << "      VALUE \"LegalCopyright\", \"Copyright (c) 2026 The Parcelscope authors, MIT licence\"\n";
  out << "      VALUE \"OriginalFilename\", \"parcelscope.exe\"\n";
  out << "      VALUE \"ProductName\", " << Quoted(v.productName) << "\n";
  out << "      VALUE \"ProductVersion\", " << Quoted(v.productVersion) << "\n";
  out << "    END\n  END\n";
  out << "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1252\n  END\n";
  out << "END\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: parcelscope-rc SCRIPT.rc ICON.ico\n";
    return 2;
  }
  const std::string iconPath = argv[2];
  std::ostringstream script;
  script << "// Generated by parcelscope-rc from resources/; edit resources/resources.cpp instead.\n\n";
  // Every id a resource may have is asked for, so a template added later needs no change here.
  const platform::IconGroupTemplate* icon = nullptr;
  for (int id = 1; id <= 0xFFFF; ++id) {
    if (const platform::MenuTemplate* m = resources::FindMenuTemplate(id)) WriteMenu(script, *m);
    if (const platform::DialogTemplate* d = resources::FindDialogTemplate(id)) WriteDialog(script, *d);
    if (const platform::AcceleratorTemplate* a = resources::FindAcceleratorTemplate(id)) {
      WriteAccelerators(script, *a);
    }
    if (const platform::IconGroupTemplate* g = resources::FindIconGroup(id)) {
      if (icon != nullptr) {
        std::cerr << "parcelscope-rc: only one icon group is written\n";
        return 1;
      }
      icon = g;
      script << id << " ICON " << Quoted(iconPath) << "\n\n";
    }
  }
  WriteVersion(script, resources::ProgramVersion());

  std::ofstream rc(argv[1], std::ios::binary);
  rc << script.str();
  std::ofstream ico(iconPath, std::ios::binary);
  if (icon != nullptr) ico << IconFile(*icon);
  rc.close();
  ico.close();
  if (!rc || !ico) {
    std::cerr << "parcelscope-rc: cannot write " << argv[1] << " or " << iconPath << "\n";
    return 1;
  }
  return 0;
}
