// The program's own templates, found by id: what resources.cpp holds as data, for the program, its
// tools and its tests. The stand-in asks for them only through the lookups registered with it
// (platform/resource.h), never by these names.
#pragma once

#include "platform/resource.h"

namespace resources {

const platform::DialogTemplate* FindDialogTemplate(int id);
const platform::MenuTemplate* FindMenuTemplate(int id);
const platform::IconGroupTemplate* FindIconGroup(int id);
const platform::AcceleratorTemplate* FindAcceleratorTemplate(int id);
const platform::VersionTemplate& ProgramVersion();

}  // namespace resources
