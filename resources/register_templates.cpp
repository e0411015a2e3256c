// Hands the stand-in the program's templates as the program starts, before any window opens. The
// build compiles this file into every program that links the resources (it is an interface source
// of them), so no program can show a dialog without its templates, and nothing has to call it.
#include "platform/resource.h"
#include "resources/templates.h"

namespace {

[[maybe_unused]] const bool Registered = [] {
  platform::RegisterTemplates(platform::TemplateLookups{resources::FindDialogTemplate, resources::FindMenuTemplate,
                                                        resources::FindAcceleratorTemplate});
  return true;
}();

}  // namespace
