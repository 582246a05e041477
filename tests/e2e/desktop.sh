# Sourced by the end-to-end tests, the benchmarks and the accessibility scripts: a private
# virtual desktop with a tray host, on processes.sh (`work`, `pids`, `wait_for`, `private_bus`).
# `start_desktop WIDTH HEIGHT TRAY_WIDTH LOG_FOLDER [EDGE]` exports DISPLAY once Xvfb and trayer
# (at the top or bottom EDGE, top by default) are up; TRAY_TINT (0xRRGGBB) paints the tray in
# that colour, DESKTOP_COLOR (#rrggbb) the desktop under every window. It returns 1 when either
# does not start. `icon_geometry` and `panel_geometry` print "X Y WIDTH HEIGHT" of the
# application's tray icon and of its panel or menu; `click_icon [BUTTON]` clicks the icon.

source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

start_desktop() {
  local width=$1 height=$2 tray_width=$3 logs=$4 edge=${5:-top} display fd
  # No desktop bus (its tray protocol would bypass the X11 tray), no stored appearance of the
  # user, and a display nobody else uses.
  unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY QT_QPA_PLATFORM
  export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run \
    XDG_STATE_HOME=$work/state XDG_DATA_HOME=$work/data XDG_CACHE_HOME=$work/cache
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 "${width}x${height}x24" -nolisten tcp >"$logs/xvfb.log" 2>&1 &
  pids+=($!)
  read -r -t 60 -u "$fd" display || return 1
  export DISPLAY=:$display
  if [ -n "${DESKTOP_COLOR:-}" ]; then
    # A window as large as the screen, below the tray: the desktop a compositor shows.
    xmessage -geometry "${width}x${height}+0+0" -bg "$DESKTOP_COLOR" -fg "$DESKTOP_COLOR" \
      -buttons '' -xrm '*borderWidth: 0' -xrm '*Text.width: 1' -name desktop ' ' >"$logs/desktop.log" 2>&1 &
    pids+=($!)
    wait_for 60 xdotool search --name '^desktop$' >/dev/null
  fi
  local tint=()
  [ -n "${TRAY_TINT:-}" ] && tint=(--transparent true --alpha 0 --tint "$TRAY_TINT")
  trayer --edge "$edge" "${tint[@]}" --align right --widthtype pixel --width "$tray_width" --height 24 \
    --SetDockType true --expand false >"$logs/trayer.log" 2>&1 &
  pids+=($!)
  wait_for 60 xdotool search --name '^panel$' >/dev/null
}

# The icon is the application's small window docked in the tray.
icon_geometry() {
  local w
  for w in $(xdotool search --onlyvisible --classname '^orvel$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if ((WIDTH <= 64 && HEIGHT <= 64)); then
      echo "$X $Y $WIDTH $HEIGHT"
      return 0
    fi
  done
  return 1
}

# The panel, or the tray menu: the application's visible window larger than an icon.
panel_geometry() {
  local w
  for w in $(xdotool search --onlyvisible --classname '^orvel$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$w")"
    if ((WIDTH > 64)); then
      echo "$X $Y $WIDTH $HEIGHT"
      return 0
    fi
  done
  return 1
}

click_icon() {
  local x y w h
  read -r x y w h < <(icon_geometry) || return 1
  xdotool mousemove $((x + w / 2)) $((y + h / 2)) click "${1:-1}"
}
