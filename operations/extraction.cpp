// Not built yet: the command does nothing.
#include "operations/operations.h"

void ExportSelected(HWND) {}
void ExportDirectory(HWND) {}
