// The system's Open and Save dialogs.
#pragma once

#include "platform/win32/win.h"

#include <commdlg.h>
