#!/usr/bin/env bash
# The configure-time headless check against a small project, once per link.
set -u
root=$1
. "$(dirname "$0")/expect_cases.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
configure() { cmake -S "$root/tests/fixtures/link_closure" -B "$work/$1" -DZVK_SOURCE_DIR="$root" -DCASE="$1"; }
expect_cases configure <<'CASES'
clean|0|Generating done
private_gui|1|logic -> middle -> Qt6::Gui
program_widgets|1|program -> middle -> Qt::Widgets
raw_flag|1|logic -> -lQt6Gui
linker_flag|1|logic -> middle -> -Wl,--as-needed,-lQt6Widgets,--no-as-needed
library_file|1|program -> middle -> found -> /usr/lib/x86_64-linux-gnu/libQt6Gui.so.6
imported_file|1|logic -> found -> /usr/lib/x86_64-linux-gnu/libQt6Widgets.so.6
display_free_names|0|Generating done
CASES
