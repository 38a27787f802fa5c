/*
 * Keeps one process-wide dialog factory: SetSettingsFormFactory replaces it, CreateSettingsForm
 * calls it to make a dialog, and ExecuteSettingsForm runs that dialog.
 */
#include "export/kxSettingsForm.h"

#include <utility>

#include "platform/rtl/Exceptions.h"

namespace kxExport {
namespace {

TkxSettingsFormFactory& Factory() {
  static TkxSettingsFormFactory factory;
  return factory;
}

}  // namespace

void SetSettingsFormFactory(TkxSettingsFormFactory NewFactory) {
  Factory() = std::move(NewFactory);
}

std::unique_ptr<TkxSettingsForm> CreateSettingsForm() {
  // An empty factory gives nullptr here, because calling an empty std::function would throw
  // std::bad_function_call.
  return Factory() ? Factory()() : nullptr;
}

bool ExecuteSettingsForm(std::unique_ptr<TkxSettingsForm> Form, kx::platform::DialogValues& Values) {
  if (!Form) throw Exception(u"the settings dialog needs a display");
  return Form->Execute(Values);
}

}  // namespace kxExport
