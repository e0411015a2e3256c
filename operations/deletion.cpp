// Not built yet: the command does nothing.
#include "operations/operations.h"

void DeleteSelected(HWND) {}
