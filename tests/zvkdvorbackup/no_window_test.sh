#!/bin/bash
# The service program carries nothing of the window: no symbol of its wing's
# namespaces and no Qt Gui or Widgets among the libraries it loads.
set -euo pipefail
program=$1
[ -x "$program" ] || { echo "no program at $program"; exit 1; }
symbols=$(nm -C "$program")
window=$(grep -E '\b(datamodule|widgets|backupui|mailui|service|tasks|app)::|TapmMain|QWidget' <<<"$symbols" || true)
if [ -n "$window" ]; then
  echo "zvkdvorbackup holds symbols of the window:"
  head -20 <<<"$window"
  exit 1
fi
libraries=$(ldd "$program")
gui=$(grep -E 'libQt6(Gui|Widgets)' <<<"$libraries" || true)
if [ -n "$gui" ]; then
  echo "zvkdvorbackup loads a display library: $gui"
  exit 1
fi
echo "zvkdvorbackup: $(wc -l <<<"$symbols") symbols, none of the window; no Qt Gui or Widgets"
