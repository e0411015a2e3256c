// The shapes of the program's resources: dialog templates, menus, the icon and the version block.
// resources/ holds the program's own as data; the stand-in turns a template into a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win.h"

namespace platform {

// Progress: the common controls' progress bar (msctls_progress32).
enum class ControlKind { ListBox, Edit, Static, PushButton, DefPushButton, GroupBox, Progress };

struct ControlTemplate {
  ControlKind kind;
  int id;
  std::string text;
  short x, y, cx, cy;  // dialog units
  DWORD style;
};

struct DialogTemplate {
  int id;
  std::string caption;
  DWORD style;
  short x, y, cx, cy;  // dialog units
  std::string fontName;
  int fontPointSize;
  int menuId;  // 0 for none
  std::vector<ControlTemplate> controls;
};

struct MenuItemTemplate {
  std::string text;  // empty for a separator
  int id;            // 0 for a separator
};

struct MenuPopupTemplate {
  std::string text;
  bool rightJustified;  // set to the right end of the menu bar
  std::vector<MenuItemTemplate> items;
};

struct MenuTemplate {
  int id;
  std::vector<MenuPopupTemplate> popups;
};

struct AcceleratorTemplate {
  int id;
  std::vector<ACCEL> keys;
};

struct IconImage {
  int width, height;
  std::vector<std::uint32_t> palette;  // 0xRRGGBB
  std::vector<std::uint8_t> pixels;    // palette indices, row by row from the top
  std::vector<std::uint8_t> mask;      // 1 where the pixel is transparent
};

struct IconGroupTemplate {
  int id;
  std::vector<IconImage> images;
};

struct VersionTemplate {
  std::string fileVersion;
  std::string productVersion;
  std::string productName;
  std::string fileDescription;
};

// Where the stand-in finds a template by its id, as Windows finds it in the program's file. The
// templates are the program's, in a layer above the stand-in, so the stand-in never names them:
// they register their lookups here as the program starts (resources/register_templates.cpp), and
// until then every lookup finds nothing. Each gives nullptr when there is no such template.
struct TemplateLookups {
  const DialogTemplate* (*dialog)(int id) = nullptr;
  const MenuTemplate* (*menu)(int id) = nullptr;
  const AcceleratorTemplate* (*accelerators)(int id) = nullptr;
};

namespace registered {
inline TemplateLookups templates;
}  // namespace registered

inline void RegisterTemplates(const TemplateLookups& lookups) { registered::templates = lookups; }

inline const DialogTemplate* DialogTemplateOf(int id) {
  return registered::templates.dialog ? registered::templates.dialog(id) : nullptr;
}
inline const MenuTemplate* MenuTemplateOf(int id) {
  return registered::templates.menu ? registered::templates.menu(id) : nullptr;
}
inline const AcceleratorTemplate* AcceleratorTemplateOf(int id) {
  return registered::templates.accelerators ? registered::templates.accelerators(id) : nullptr;
}

}  // namespace platform
