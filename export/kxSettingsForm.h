// export/kxSettingsForm.h — the settings dialog of command 800 as the command
// entry sees it: one call that takes the controls' values (by name, with
// their kind), shows the dialog modally and, on Ok, hands every value back.
// The dialog itself lives outside this library (it needs a display); it is
// plugged in through the factory.
//
// The controls' names are those of the settings table
// (export/kxPluginSettings.h).
#pragma once

#include <functional>
#include <memory>

#include "platform/desktop/DialogValues.h"

namespace kxExport {

class TkxSettingsForm {
 public:
  virtual ~TkxSettingsForm() = default;
  // Sets the controls from Values, in their order (a combo box takes any
  // text, whether or not its list holds it; an index outside a list selects
  // nothing), shows the dialog modally and, when it closes with Ok, reads
  // every control of Values back into it (-1 for a list with nothing
  // selected). True for Ok; false for Cancel, Values as they were.
  virtual bool Execute(kx::platform::DialogValues& Values) = 0;
};

using TkxSettingsFormFactory = std::function<std::unique_ptr<TkxSettingsForm>()>;

// The dialog's factory; nullptr (the default) means there is no dialog, and
// command 800 then fails instead of showing one.
void SetSettingsFormFactory(TkxSettingsFormFactory Factory);
// A new dialog, or nullptr when no factory is set or it makes none.
std::unique_ptr<TkxSettingsForm> CreateSettingsForm();
// Form's Execute; raises "the settings dialog needs a display" when there
// is no Form.
bool ExecuteSettingsForm(std::unique_ptr<TkxSettingsForm> Form, kx::platform::DialogValues& Values);

}  // namespace kxExport
