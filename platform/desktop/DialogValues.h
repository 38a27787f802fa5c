// platform/desktop/DialogValues.h — the values of a modal dialog's controls,
// handed over in one go: the caller names each control with the kind and
// value it sets, the dialog sets them in that order on its own thread, shows
// itself and, when it closes with Ok, reads every one back into the same
// list. A dialog behind a module boundary (platform/desktop/GuiModule.h) is
// one call across it, whatever its number of controls.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/rtl/Text.h"

namespace kx::platform {

struct DialogValue {
  enum Kind : uint8_t {
    kText,           // an edit's or a combo box's text, in Text
    kChecked,        // a check box's state, in Number: 1 checked, 0 not
    kSelectedIndex,  // a list's selected entry, in Number: -1 for none
  };
  UnicodeString Control;  // the control's name
  Kind What = kText;
  UnicodeString Text;
  int32_t Number = 0;
};

using DialogValues = std::vector<DialogValue>;

}  // namespace kx::platform
