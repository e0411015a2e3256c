// The system's Open and Save dialogs.
#pragma once

#include "platform/windows/win.h"

#include <commdlg.h>
