// config/dialog/ConfigUnit_SettingsForm.h — the settings dialog of command 800
// (export/kxSettingsForm.h) on TCfgForm. Execute is one job on the GUI thread
// (platform/ui/GuiHost.h), so any thread of the host may call it: the form is
// made there (with FormCreate), its controls set, shown modally, read back
// on Ok and freed.
//
// Controls are found by objectName; an unknown name raises. A text is an
// edit's or a combo box's edit field (a fixed list takes the entry of that
// text, or none); the selected index is the list's current index. Ok is
// true; Cancel and the window's close button are false.
#pragma once

#include <functional>
#include <memory>

#include "export/kxSettingsForm.h"

class TCfgForm;

// A dialog, or nullptr when no GUI can show one (no display, a host's Qt
// application without widgets): command 800 then answers that it needs a
// display.
std::unique_ptr<kxExport::TkxSettingsForm> CreateCfgSettingsForm();

// Runs on the GUI thread right after the dialog has shown (Execute); a
// test sets and reads controls through it and closes the dialog. nullptr
// removes it.
void SetCfgFormShownHookForTesting(std::function<void(TCfgForm&)> Hook);
