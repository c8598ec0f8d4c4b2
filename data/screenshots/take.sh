#!/usr/bin/env bash
# Takes data/screenshots/main-menu.png, the software catalogue's screenshot: the real program under
# its own Xvfb, driven by the keyboard to the main menu of a sample profile with a few records.
#   data/screenshots/take.sh [BINARY]      (default: build/bin/tessarine)
# Needs xvfb, xdotool and imagemagick (./dev test installs them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=$(realpath "${1:-$here/../../build/bin/tessarine}")
scratch=$(mktemp -d)
trap 'kill "$app" "$xvfb" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$scratch"' EXIT

n=300
while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
display=:$n
Xvfb "$display" -screen 0 1280x1100x24 -nolisten tcp &
xvfb=$!
export DISPLAY=$display HOME=$scratch/home XDG_RUNTIME_DIR=$scratch/runtime
unset QT_QPA_PLATFORM
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$scratch/work"
chmod 700 "$XDG_RUNTIME_DIR"
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done

(cd "$scratch/work" && exec "$binary") &
app=$!

# Gives the window with this exact title the keyboard (there is no window manager to do it).
focus() {
    local id
    id=$(xdotool search --sync --limit 1 --name "^$1\$")
    xdotool windowfocus --sync "$id"
    sleep 0.2
    echo "$id"
}
keys() { xdotool key --delay 40 "$@"; }
type_text() { xdotool type --delay 20 "$1"; }
answer() { focus "$1" >/dev/null && keys Return && sleep 0.3; }

# Nothing holds the focus when a screen starts: the first Tab reaches the About button.
focus "Tessarine" >/dev/null
keys Tab Tab && type_text "alice" && keys Tab && type_text "Correct horse 9!" && keys Return
answer "Success"
focus "Tessarine - Login" >/dev/null
keys Tab Tab && type_text "alice" && keys Tab && type_text "Correct horse 9!" && keys Return
answer "Success"

# Each record: to the service field (past About, Current Profile and Logout at first, later back from
# Save, which keeps the focus), the three fields, then past Show Password to Save.
to_service=(Tab Tab Tab Tab)
while read -r service user password; do
    focus "Tessarine - Main Menu" >/dev/null
    keys "${to_service[@]}"
    to_service=(shift+Tab shift+Tab shift+Tab shift+Tab)
    type_text "$service" && keys Tab && type_text "$user" && keys Tab && type_text "$password"
    keys Tab Tab space
    answer "Success"
done <<'RECORDS'
example.org alice@example.org s3cr3t-P@ss
mail.example.com alice.smith Tq8#vLm2!xZe
bank.example.net alice1987 9kP!r4Wn@2sQ
forum.example.org alice_s uV7$eR3t#Lp0
RECORDS

window=$(focus "Tessarine - Main Menu")
# The mouse pointer away from the window, so that no control is drawn hovered.
xdotool mousemove 1270 1090
sleep 0.5
import -window "$window" "$scratch/shot.png"
convert "$scratch/shot.png" -strip "$here/main-menu.png"
echo "wrote $here/main-menu.png ($(identify -format '%wx%h' "$here/main-menu.png"))"
