# Test rig, sourced by scripts/test and scripts/run: a private X server with a compositor, a
# session bus, and a PulseAudio daemon whose "microphone" is a speaker we can play into.
# Every process started here is recorded and ended by rig_stop, by PID.
#   rig_start [x] [pulse] [wm] [nocomp]   x and pulse when none named; wm adds a window manager
#   (openbox); nocomp leaves the compositor out, as on a desktop without compositing, with a plain
#   desktop colour (#3a6ea5) on the root window so that what shows through can be told from black
#
# QUILLORY_RIG_SCREEN, when set (e.g. 1366x768), is the screen's size instead of 1280x800.
#
# Exports for the tests:
#   DISPLAY, DBUS_SESSION_BUS_ADDRESS, PULSE_SERVER, PULSE_RUNTIME_PATH
#   QUILLORY_RIG_DIR        scratch folder of this rig
#   QUILLORY_RIG_SINK       sink whose monitor feeds the microphone (paplay -d "$QUILLORY_RIG_SINK")
#   QUILLORY_RIG_MIC        source name of the microphone (a remap of that monitor; the default)
#   QUILLORY_RIG_PIPE       a FIFO: raw s16le mono 16 kHz written here comes out of source "rig_pipe"

RIG_PIDS=()
. "$(dirname "${BASH_SOURCE[0]}")/tools.sh"

rig_log() { printf '[rig] %s\n' "$*" >&2; }

# The last lines of a helper's log, for a failure line that says why.
rig_tail() { [ -s "$1" ] && tail -n 5 "$1" | sed 's/^/[rig]   /' >&2; return 0; }

rig_wait_for() {  # rig_wait_for <seconds> <command...>
  local deadline=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

rig_start_x() {  # rig_start_x [nocomp]
  need_tool Xvfb xvfb rig && need_tool xdpyinfo x11-utils rig || return 1
  if [ "${1:-}" = nocomp ]; then need_tool xsetroot x11-xserver-utils rig || return 1
  else need_tool xcompmgr xcompmgr rig || return 1; fi
  # The server picks a free display number itself and writes it once it accepts connections: two
  # rigs started at once could otherwise both see the same number free, and the second, whose
  # server failed, would run its tests on the first one's screen.
  local number_file="$QUILLORY_RIG_DIR/display"
  : >"$number_file"
  Xvfb -displayfd 3 -screen 0 "${QUILLORY_RIG_SCREEN:-1280x800}x24" +extension Composite +extension RANDR \
    -nolisten tcp 3>"$number_file" >"$QUILLORY_RIG_DIR/xvfb.log" 2>&1 &
  local xvfb=$!
  RIG_PIDS+=($xvfb)
  if ! rig_wait_for 15 grep -q '^[0-9]' "$number_file"; then
    if kill -0 "$xvfb" 2>/dev/null; then
      rig_log "Xvfb did not accept connections within 15 s; its log:"
    else
      rig_log "Xvfb exited at start; its log:"
    fi
    rig_tail "$QUILLORY_RIG_DIR/xvfb.log"
    return 1
  fi
  export DISPLAY=":$(head -n 1 "$number_file")"
  rig_wait_for 15 xdpyinfo || { rig_log "Xvfb on $DISPLAY does not answer"; return 1; }
  if [ "${1:-}" = nocomp ]; then
    xsetroot -solid '#3a6ea5'
    rig_log "X server $DISPLAY without compositor"
    return 0
  fi
  xcompmgr >"$QUILLORY_RIG_DIR/xcompmgr.log" 2>&1 &
  RIG_PIDS+=($!)
  rig_log "X server $DISPLAY with compositor"
}

# openbox as the window manager: windows get frames, and mapping, stacking and moving go through
# a window manager as on a desktop.
rig_start_wm() {
  need_tool openbox openbox rig && need_tool xprop x11-utils rig || return 1
  HOME="$QUILLORY_RIG_DIR" openbox --sm-disable >"$QUILLORY_RIG_DIR/openbox.log" 2>&1 &
  local wm=$!
  RIG_PIDS+=($wm)
  if ! rig_wait_for 15 rig_wm_running; then
    rig_log "openbox did not take $DISPLAY within 15 s; its log:"
    rig_tail "$QUILLORY_RIG_DIR/openbox.log"
    return 1
  fi
  rig_log "window manager openbox on $DISPLAY"
}

rig_wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

rig_start_dbus() {
  need_tool dbus-daemon dbus-daemon rig || return 1
  local out
  # Services the bus starts on demand (the accessibility bus above all) put their sockets in the
  # runtime folder; without one of the rig's own they would share ~/.cache/at-spi/bus with every
  # other rig of this user, and one rig's ending would cut the others' programs off it.
  local runtime="$QUILLORY_RIG_DIR/runtime"
  mkdir -m 700 "$runtime"
  out=$(XDG_RUNTIME_DIR="$runtime" dbus-daemon --session --fork --print-address=1 --print-pid=1 --nopidfile) ||
    { rig_log "dbus-daemon did not start a session bus"; return 1; }
  export DBUS_SESSION_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
  RIG_PIDS+=($(echo "$out" | sed -n 2p))
}

# The accessibility bus (AT-SPI) that desktop test tools read pages through. Started here rather
# than by D-Bus activation so that its socket lies in this rig's folder, not in a folder of $HOME
# that every rig of the same user would share; toolkits then expose their trees at once.
rig_start_a11y() {
  local launcher=/usr/libexec/at-spi-bus-launcher
  [ -x "$launcher" ] || { rig_log "no at-spi-bus-launcher: accessibility tests will skip"; return 0; }
  mkdir -p -m 0700 "$QUILLORY_RIG_DIR/a11y"
  XDG_RUNTIME_DIR="$QUILLORY_RIG_DIR/a11y" "$launcher" --launch-immediately \
    >"$QUILLORY_RIG_DIR/a11y.log" 2>&1 &
  RIG_PIDS+=($!)
  rig_wait_for 15 gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress || { rig_log "accessibility bus did not start"; return 0; }
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null
  rig_log "accessibility bus for $DISPLAY"
}

rig_start_pulse() {
  need_tool pulseaudio pulseaudio rig && need_tool pactl pulseaudio-utils rig || return 1
  export PULSE_RUNTIME_PATH="$QUILLORY_RIG_DIR/pulse"
  mkdir -p "$PULSE_RUNTIME_PATH"
  export PULSE_SERVER="unix:$PULSE_RUNTIME_PATH/native"
  export QUILLORY_RIG_SINK=rig_speaker QUILLORY_RIG_MIC=rig_mic
  export QUILLORY_RIG_PIPE="$QUILLORY_RIG_DIR/mic.fifo"
  cat >"$QUILLORY_RIG_DIR/pulse.pa" <<PA
load-module module-native-protocol-unix socket=$PULSE_RUNTIME_PATH/native auth-anonymous=1
load-module module-null-sink sink_name=rig_speaker sink_properties=device.description=Rig_Speaker
load-module module-remap-source master=rig_speaker.monitor source_name=rig_mic source_properties=device.description=Rig_Microphone
load-module module-pipe-source source_name=rig_pipe file=$QUILLORY_RIG_PIPE format=s16le rate=16000 channels=1 source_properties=device.description=Rig_Pipe_Microphone
set-default-sink rig_speaker
set-default-source rig_mic
PA
  HOME="$QUILLORY_RIG_DIR" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=no --system=false -F "$QUILLORY_RIG_DIR/pulse.pa" \
    >"$QUILLORY_RIG_DIR/pulse.log" 2>&1 &
  RIG_PIDS+=($!)
  if ! rig_wait_for 15 pactl info; then
    rig_log "PulseAudio did not answer at $PULSE_SERVER within 15 s; its log:"
    rig_tail "$QUILLORY_RIG_DIR/pulse.log"
    return 1
  fi
  rig_log "PulseAudio at $PULSE_SERVER (microphone $QUILLORY_RIG_MIC)"
}

rig_start() {  # rig_start [x] [pulse] [wm] [nocomp]  (x and pulse when none named; wm, nocomp need x)
  export QUILLORY_RIG_DIR=$(mktemp -d /tmp/quillory-rig.XXXXXX)
  local want="${*:-x pulse}" x_mode=""
  [[ " $want " == *" wm "* || " $want " == *" nocomp "* ]] && want="x $want"
  [[ " $want " == *" nocomp "* ]] && x_mode=nocomp
  rig_start_dbus || return 1
  [[ " $want " == *" x "* ]] && { rig_start_x $x_mode || return 1; rig_start_a11y; }
  [[ " $want " == *" wm "* ]] && { rig_start_wm || return 1; }
  [[ " $want " == *" pulse "* ]] && { rig_start_pulse || return 1; }
  return 0
}

rig_stop() {
  local pid
  for pid in "${RIG_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${RIG_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  RIG_PIDS=()
  [ -n "${QUILLORY_RIG_DIR:-}" ] && rm -rf "$QUILLORY_RIG_DIR"
}
