#!/bin/sh
# The settings dialog on a real X server, used by the keyboard alone as a
# person would. kxhost loads the plug-in in a sandbox whose configuration
# store is the sample store (scripts/make-sample-store) and runs
# testdata/kxhost/dialog-keyboard.kxs: 110 gives lower-case values that
# match list entries in another case, 800 shows the dialog, 850 prints the
# string it built. Under a virtual X server (xvfb-run) xdotool waits for the
# "Exportservice" window and then
#   - tabs through every control of the Process page, picking the first
#     export service from its list with the Down key on the way, then Ok
#     and Cancel;
#   - Ctrl+Tab to DRAV: types a server address; Tab to Ok and Cancel;
#   - Ctrl+Tab to File: types an import file; Tab through both check boxes,
#     Ok and Cancel;
#   - goes round the pages with Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PageDown and
#     Ctrl+PageUp;
#   - presses Return (Ok) in one run and Escape (Cancel) in the other.
# Each run's output must equal testdata/kxhost/dialog-keyboard-ok.out or
# dialog-keyboard-cancel.out, and kxhost's standard error must hold no Qt
# warning: nothing but the environment's own note on XDG_RUNTIME_DIR.
#   dialog_xvfb_test.sh KXHOST PLUGIN SOURCE_DIR WORK_DIR
# Exit 77 (skipped) without xvfb-run, xauth, xdotool or sqlite3.
set -u
kxhost=$1 plugin=$2 source=$3 work=$4
for tool in xvfb-run xauth xdotool sqlite3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed (scripts/setup)"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work"
status=0
for case in ok:Return cancel:Escape; do
  name=${case%%:*} key=${case#*:}
  sandbox=$work/$name
  "$source/scripts/make-sample-store" "$sandbox/vanto" >/dev/null || exit 1
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    kxhost=$1 sandbox=$2 plugin=$3 script=$4 out=$5 err=$6 last=$7
    "$kxhost" --sandbox "$sandbox" "$plugin" "$script" > "$out" 2> "$err" &
    host=$!
    win=$(timeout 60 xdotool search --sync --name "^Exportservice\$" | head -n 1)
    if [ -z "$win" ]; then echo "the dialog did not show"; kill $host; wait $host; exit 3; fi
    xdotool windowfocus --sync "$win"
    sleep 0.5
    keys() { xdotool key --delay 40 "$@"; }
    # Process: State .. Export title, a pick in Export service, the rest, Ok, Cancel.
    keys Tab Tab Tab Tab Tab Tab Tab Tab Tab Down Tab Tab Tab Tab Tab
    keys ctrl+Tab
    xdotool type --delay 40 "https://drav.example.test/"
    keys Tab Tab
    keys ctrl+Tab
    xdotool type --delay 40 "/data/out/doc_%docid.txt"
    keys Tab Tab Tab Tab
    keys ctrl+Tab ctrl+Tab ctrl+shift+Tab ctrl+Next ctrl+Prior
    sleep 0.3
    keys "$last"
    wait $host' sh "$kxhost" "$sandbox" "$plugin" "$source/testdata/kxhost/dialog-keyboard.kxs" \
      "$work/$name.out" "$work/$name.err" "$key" > "$work/$name.driver" 2>&1
  rc=$?
  if [ $rc -ne 0 ]; then
    echo "$name: exit status $rc"; cat "$work/$name.driver" "$work/$name.err"; status=1
  fi
  if ! diff -u "$source/testdata/kxhost/dialog-keyboard-$name.out" "$work/$name.out"; then
    echo "$name: output differs"; status=1
  fi
  if grep -v "^QStandardPaths: XDG_RUNTIME_DIR not set" "$work/$name.err" > "$work/$name.warnings"; then
    echo "$name: kxhost wrote to standard error:"; cat "$work/$name.warnings"; status=1
  fi
done
exit $status
