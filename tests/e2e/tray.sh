#!/usr/bin/env bash
# End-to-end run of the tray application on a virtual display with a tray host:
# click the icon (compact panel under it), click again (dashboard size), Escape (hidden),
# launch a second time (the running one shows its panel), switch virtual desktop (hidden),
# open it and click elsewhere (hidden).
# A screenshot of each state goes to the output folder.
#
# The tray stands at the top or the bottom edge of the screen; the panel opens toward the
# inside from it. The tray, the desktop and the panel's theme are light or dark; the glyph
# must stand out from the tray. A compositor blends the panel's shadow in.
#
# The machine is the simulated Mac, or a Linux laptop held at its 80 % charge limit on the
# adapter (the power daemon's mock on a private system bus); held, the glyph must show the plug
# beside its body, not the nub.
#
#   tests/e2e/tray.sh [path/to/orvel] [output folder] [top|bottom] [light|dark] [simulated|held]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
orvel=${1:-$root/build/default/src/shell/orvel}
out=${2:-$root/build/e2e}
edge=${3:-top}
case $edge in top | bottom) ;; *) echo "FAIL: edge must be top or bottom"; exit 2 ;; esac
tray=${4:-light}
case $tray in
  light) TRAY_TINT=0xf2f2f2 DESKTOP_COLOR='#e4e4ea' ;;
  dark) TRAY_TINT=0x1e1e1e DESKTOP_COLOR='#1b1b1f' ;;
  *) echo "FAIL: tray must be light or dark"; exit 2 ;;
esac
export TRAY_TINT DESKTOP_COLOR
machine=${5:-simulated}
case $machine in
  simulated) machine_args=(--simulate) ;;
  held) machine_args=() ;;
  *) echo "FAIL: the machine must be simulated or held"; exit 2 ;;
esac
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.log

tools=(Xvfb trayer xdotool xprop xmessage import convert xcompmgr)
python=/usr/bin/python3
[ "$machine" = held ] && tools+=(dbus-daemon gdbus "$python")
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
if [ "$machine" = held ] && ! "$python" -c 'import dbusmock' 2>/dev/null; then
  echo "SKIP: python3-dbusmock is not installed"
  exit 77
fi
[ -x "$orvel" ] || { echo "FAIL: no orvel at $orvel"; exit 1; }

screen_w=1600 screen_h=1000
source "$here/desktop.sh"

fail() {
  echo "FAIL: $*"
  [ -n "${DISPLAY:-}" ] && import -window root "$out/failure.png" 2>/dev/null || true
  echo "--- orvel's output"; cat "$out/orvel.log" 2>/dev/null || true
  exit 1
}

start_desktop "$screen_w" "$screen_h" 120 "$out" "$edge" || fail "the virtual desktop did not start"
if [ "$machine" = held ]; then
  source "$here/system-bus.sh"
  # The adapter online and the battery at 80 %, pending charge under a 75–80 % limit that the
  # daemon's switch turns on and off, as a daemon from 1.90.10 on reports it.
  mock org.freedesktop.UPower --template upower -p '{"OnBattery": false}'
  add_device() {
    gdbus call --address "$address" --dest org.freedesktop.UPower --object-path /org/freedesktop/UPower \
      --method org.freedesktop.DBus.Mock.AddObject "/org/freedesktop/UPower/devices/$1" \
      org.freedesktop.UPower.Device "$2" "$3" >/dev/null
  }
  add_device line_power_AC "{'Type': <uint32 1>, 'PowerSupply': <true>, 'Online': <true>}" "@a(ssss) []"
  add_device battery_BAT0 "{'Type': <uint32 2>, 'PowerSupply': <true>, 'IsPresent': <true>,
    'State': <uint32 5>, 'Percentage': <80.0>, 'Energy': <40.0>, 'EnergyFull': <50.0>,
    'EnergyFullDesign': <56.0>, 'EnergyRate': <0.0>, 'Voltage': <12.2>, 'NativePath': <'BAT0'>,
    'TimeToEmpty': <int64 0>, 'TimeToFull': <int64 0>, 'ChargeThresholdSupported': <true>,
    'ChargeThresholdEnabled': <true>, 'ChargeStartThreshold': <uint32 75>,
    'ChargeEndThreshold': <uint32 80>, 'ChargeThresholdSettingsSupported': <uint32 3>}" \
    "[('EnableChargeThreshold', 'b', '', \"self.Set('org.freedesktop.UPower.Device', 'ChargeThresholdEnabled', args[0])\")]"
fi
if [ "$tray" = light ]; then theme=Светлая; else theme=Тёмная; fi
xcompmgr >"$out/xcompmgr.log" 2>&1 &
compositor=$!
pids+=($compositor)
mkdir -p "$XDG_CONFIG_HOME/Orvel"
printf '[General]\nappearance=%s\n' "$theme" >"$XDG_CONFIG_HOME/Orvel/Orvel.conf"
# Whether a compositing manager owns the display's selection, as the panel asks it.
compositing() {
  kill -0 "$compositor" 2>/dev/null || return 1
  /usr/bin/python3 -c '
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XInternAtom.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XGetSelectionOwner.restype = ctypes.c_ulong
d = x.XOpenDisplay(None)
sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_WM_CM_S0", 0)) else 1)'
}
# The panel's window reaches 12 beyond the panel for its shadow once a compositor runs.
wait_for 60 compositing || fail "the compositor did not start"
shadow=12

"$orvel" "${machine_args[@]}" >"$out/orvel.log" 2>&1 &
orvel_pid=$!
pids+=($orvel_pid)

panel_is() { [ "$(panel_geometry)" = "$1" ]; }
panel_focused() {
  local focus w
  focus=$(xdotool getwindowfocus 2>/dev/null) || return 1
  for w in $(xdotool search --onlyvisible --classname '^orvel$' 2>/dev/null); do
    [ "$w" = "$focus" ] && return 0
  done
  return 1
}
panel_hidden() { ! panel_geometry >/dev/null; }
# The focus is on none of the application's windows, shown or not.
not_focused() {
  local focus w
  focus=$(xdotool getwindowfocus 2>/dev/null) || return 0
  for w in $(xdotool search --classname '^orvel$' 2>/dev/null); do
    [ "$w" = "$focus" ] && return 1
  done
  return 0
}

wait_for 60 icon_geometry >/dev/null || fail "no tray icon appeared"
read -r ix iy iw ih < <(icon_geometry)
echo "icon at ${ix},${iy} ${iw}x${ih}"

# The glyph reads on its tray: white strokes on a dark one, black on a light one.
glyph_reads() {
  local shot=$work/glyph.png extremes
  import -window root -crop "${iw}x${ih}+${ix}+${iy}" +repage "$shot" 2>/dev/null || return 1
  extremes=$(convert "$shot" -colorspace Gray -format '%[fx:minima*100] %[fx:maxima*100]' info:)
  read -r glyph_min glyph_max <<<"$extremes"
  if [ "$tray" = dark ]; then ((${glyph_max%.*} >= 75)); else ((${glyph_min%.*} <= 25)); fi
}
glyph_min=? glyph_max=?
wait_for 60 glyph_reads || fail "the glyph does not stand out from a $tray tray (grey $glyph_min–$glyph_max %)"
convert "$work/glyph.png" -filter point -resize 800% "$out/0-glyph-on-$tray-tray.png"
echo "the glyph reads on the $tray tray (grey $glyph_min–$glyph_max %)"

# Held: the columns right of the body's stroke (24.75 of the glyph's 29 points) hold the plug,
# which inks more than 2.5 % of the icon's pixels there; the nub inks about half of that.
plug_ink() {
  local slot=$(((iw * 2475 + 1450) / 2900)) bright
  bright=$(convert "$work/glyph.png" -crop "$((iw - slot))x${ih}+${slot}+0" +repage \
    -colorspace Gray -threshold 50% -format '%[fx:round(mean*w*h)]' info:)
  if [ "$tray" = dark ]; then echo "$bright"; else echo $(((iw - slot) * ih - bright)); fi
}
if [ "$machine" = held ]; then
  plug_shows() { glyph_reads && (($(plug_ink) * 40 > iw * ih)); }
  wait_for 60 plug_shows || fail "no plug beside the glyph's body ($(plug_ink) pixels inked there)"
  convert "$work/glyph.png" -filter point -resize 800% "$out/0-glyph-on-$tray-tray.png"
  echo "the glyph shows the plug ($(plug_ink) pixels inked beside the body)"
fi

# Where the panel must be: right edge on the icon's right edge (6 inside the screen); under
# a top tray its top 4 under the icon (never above 5 from the screen's top), over a bottom
# tray its bottom 4 over the icon (never below 5 from the screen's bottom).
expect_frame() {
  local w=$1 h=$2 right=$((ix + iw)) top
  ((right > screen_w - 6)) && right=$((screen_w - 6))
  if [ "$edge" = top ]; then
    top=$((iy + ih + 4))
    ((top < 5)) && top=5
  else
    local bottom=$((iy - 4))
    ((bottom > screen_h - 5)) && bottom=$((screen_h - 5))
    top=$((bottom - h))
  fi
  local x=$((right - w))
  ((x < 6)) && x=6
  echo "$((x - shadow)) $((top - shadow)) $((w + 2 * shadow)) $((h + 2 * shadow))"
}

# The tray menu's "Запускать при входе" writes the autostart entry, and takes it away again.
# With the panel closed, the application's one window larger than the icon is the menu.
entry=$XDG_CONFIG_HOME/autostart/app.orvel.Orvel.desktop
# A press while the last menu's grab is still being let go opens nothing: asked again until
# the menu shows, for a minute in all.
toggle_autostart() {
  local tries=0
  until click_icon 3 && wait_for 5 panel_geometry >/dev/null; do
    ((++tries < 12)) || fail "the tray menu did not open"
  done
  xdotool key Down Down Return
  wait_for 60 panel_hidden || fail "the tray menu did not close"
}
toggle_autostart
wait_for 60 test -f "$entry" || fail "the menu did not turn autostart on"
grep -qx "Exec=$(realpath "$orvel")" "$entry" || fail "the autostart entry starts something else: $(grep Exec "$entry")"
toggle_autostart
wait_for 60 test ! -e "$entry" || fail "the menu did not turn autostart off"
echo "the tray menu turned autostart on and off"

click_icon
compact=$(expect_frame 394 406)
wait_for 60 panel_is "$compact" || fail "compact panel: want '$compact', have '$(panel_geometry || true)'"
sleep 0.5
import -window root "$out/1-compact.png"
echo "compact panel at $compact"

click_icon
expanded=$(expect_frame 1150 765)
wait_for 60 panel_is "$expanded" || fail "expanded panel: want '$expanded', have '$(panel_geometry || true)'"
sleep 1
import -window root "$out/2-expanded.png"
echo "expanded panel at $expanded"

xdotool key Escape
wait_for 60 panel_hidden || fail "Escape left the panel open"
import -window root "$out/3-hidden.png"
echo "Escape hid the panel"

timeout 120 "$orvel" "${machine_args[@]}" >"$out/second.log" 2>&1 || fail "the second launch failed ($?)"
wait_for 60 panel_is "$compact" || fail "second launch: want '$compact', have '$(panel_geometry || true)'"
kill -0 "$orvel_pid" || fail "the first instance died"
sleep 0.5
import -window root "$out/4-reopened.png"
echo "a second launch showed the panel again"

# A window manager announces a switch of virtual desktop on the root window.
xprop -root -f _NET_CURRENT_DESKTOP 32c -set _NET_CURRENT_DESKTOP 1
wait_for 60 panel_hidden || fail "a desktop switch left the panel open"
echo "a desktop switch hid the panel"

# A click elsewhere: a window manager would hand the focus to the window clicked; with none
# on this display, the test hands it over itself. The toolkit takes a moment (a timer of its
# own, after the X server has moved the focus) to notice that the hidden panel lost the focus;
# a panel reopened before that is not deactivated again.
wait_for 60 not_focused || fail "the hidden panel kept the focus"
sleep 2
click_icon
wait_for 60 panel_is "$compact" || fail "the panel did not open again"
wait_for 60 panel_focused || fail "the panel did not take the focus"
xdotool mousemove 300 600 click 1
xdotool windowfocus --sync "$(xdotool search --name '^panel$' | head -1)"
wait_for 60 panel_hidden ||
  fail "a click outside left the panel open (focus $(xdotool getwindowfocus 2>&1 | tail -1))"
echo "a click outside hid the panel"

echo "PASS; screenshots in $out"
