/*
 * Adapts TCfgForm to the settings-dialog interface. Execute runs one job on the GUI thread that
 * builds the form and writes each DialogValue into the control named by its Control field. It then
 * schedules any test hook, shows the form modally and, on Ok, reads every value back. Set and Read
 * share Find, Check and Combo, which look a control up by objectName and check its widget class,
 * throwing an Exception when either does not match. CreateCfgSettingsForm gives nullptr when no
 * GUI is available.
 */
#include "config/dialog/ConfigUnit_SettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include <utility>

#include "config/dialog/ConfigUnit.h"
#include "platform/ui/GuiHost.h"
#include "platform/ui/QtText.h"

using kx::platform::ui::FromQString;
using kx::platform::ui::RunOnGuiThread;
using kx::platform::ui::ToQString;

namespace {

// The hook is a function-local static, built on first use; SetCfgFormShownHookForTesting replaces
// it and Execute reads it.
std::function<void(TCfgForm&)>& ShownHook() {
  static std::function<void(TCfgForm&)> hook;
  return hook;
}

using kx::platform::DialogValue;

// The dialog in one job on the GUI thread: made (FormCreate fills its
// lists), set, shown, read on Ok and freed there.
class CfgSettingsForm : public kxExport::TkxSettingsForm {
 public:
  bool Execute(kx::platform::DialogValues& Values) override {
    bool ok = false;
    RunOnGuiThread([&] {
      TCfgForm form;
      for (const DialogValue& v : Values) Set(form, v);
      if (ShownHook()) {
        // The lambda gets its own copy, so replacing the static hook while the dialog runs does
        // not change the hook already scheduled.
        std::function<void(TCfgForm&)> hook = ShownHook();
        // A zero-delay single shot fires once exec's event loop runs, after the dialog has shown;
        // with form as its context it is dropped if the form is freed first.
        QTimer::singleShot(0, &form, [&form, hook] { hook(form); });
      }
      ok = form.exec() == QDialog::Accepted;
      // Values are read back only on Accepted; after Cancel or the close button they keep what the
      // caller passed in.
      if (ok)
        for (DialogValue& v : Values) Read(form, v);
    });
    return ok;
  }

 private:
  static void Set(TCfgForm& Form, const DialogValue& V) {
    QWidget* w = Find(Form, V.Control);
    switch (V.What) {
      case DialogValue::kText:
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
          edit->setText(ToQString(V.Text));
        } else if (auto* box = qobject_cast<QComboBox*>(w)) {
          if (box->isEditable())
            box->setEditText(ToQString(V.Text));
          else
            box->setCurrentIndex(box->findText(ToQString(V.Text)));
        } else {
          throw NoKind(V.Control, u"text");
        }
        break;
      case DialogValue::kChecked:
        Check(w, V.Control)->setChecked(V.Number != 0);
        break;
      case DialogValue::kSelectedIndex: {
        QComboBox* box = Combo(w, V.Control);
        // An index outside the list, e.g. 9 in the seven priorities, becomes -1 and selects
        // nothing rather than an invalid index.
        box->setCurrentIndex(V.Number >= 0 && V.Number < box->count() ? V.Number : -1);
        break;
      }
    }
  }

  static void Read(TCfgForm& Form, DialogValue& V) {
    QWidget* w = Find(Form, V.Control);
    switch (V.What) {
      case DialogValue::kText:
        if (auto* edit = qobject_cast<QLineEdit*>(w))
          V.Text = FromQString(edit->text());
        else if (auto* box = qobject_cast<QComboBox*>(w))
          V.Text = FromQString(box->currentText());
        else
          throw NoKind(V.Control, u"text");
        break;
      case DialogValue::kChecked:
        // Read gives 1 or 0, while Set checks the box for any nonzero Number.
        V.Number = Check(w, V.Control)->isChecked() ? 1 : 0;
        break;
      case DialogValue::kSelectedIndex:
        V.Number = Combo(w, V.Control)->currentIndex();
        break;
    }
  }

  static Exception NoKind(const UnicodeString& Control, const char16_t* What) {
    return Exception(u"the control " + Control + u" has no " + What);
  }

  static QWidget* Find(TCfgForm& Form, const UnicodeString& Control) {
    auto* w = Form.findChild<QWidget*>(ToQString(Control));
    if (w == nullptr) throw Exception(u"the settings dialog has no control " + Control);
    return w;
  }
  static QCheckBox* Check(QWidget* W, const UnicodeString& Control) {
    auto* check = qobject_cast<QCheckBox*>(W);
    if (check == nullptr) throw NoKind(Control, u"checked state");
    return check;
  }
  static QComboBox* Combo(QWidget* W, const UnicodeString& Control) {
    auto* box = qobject_cast<QComboBox*>(W);
    if (box == nullptr) throw NoKind(Control, u"list");
    return box;
  }
};

}  // namespace

std::unique_ptr<kxExport::TkxSettingsForm> CreateCfgSettingsForm() {
  // Without a GUI the caller gets nullptr instead of a dialog.
  if (!kx::platform::ui::GuiAvailable()) return nullptr;
  return std::make_unique<CfgSettingsForm>();
}

void SetCfgFormShownHookForTesting(std::function<void(TCfgForm&)> Hook) { ShownHook() = std::move(Hook); }
