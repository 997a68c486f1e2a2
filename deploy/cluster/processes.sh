# shellcheck shell=bash
# Sourceable: the daemons of the local cluster, each started in a session of
# its own with its output in a log file (never the caller's: a caller that
# captures the output of `cluster.sh start` gets it back at once), and ended
# by the pid recorded when it started, never by a name or a port.
#
#   spawn <pidfile> <log> <netns or ""> <command...>   start, record "pid start-time"
#   spawned <pidfile>                                  status 0 while that process runs
#   spawned_pid <pidfile>                              its pid, while it runs
#   reap <pidfile> [seconds]                           TERM, KILL after seconds (10)

# The kernel's start time of a live process, in clock ticks since boot: with
# the pid it names one process, so a pid reused by another is never taken
# for it. Nothing for a process that has ended (a zombie included).
_start_time() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  # The fields after the command name, which may hold spaces: state first,
  # the start time 20th.
  stat=${stat##*) }
  set -- $stat
  [[ $1 != Z ]] || return 1
  echo "${20}"
}

spawn() {
  local pidfile=$1 log=$2 netns=$3
  shift 3
  local prefix=()
  [[ -n $netns ]] && prefix=(ip netns exec "$netns")
  rm -f "$pidfile"
  # The shell records its own pid, then becomes the daemon.
  "${prefix[@]}" setsid bash -c 'echo $$ >"$1.new"; shift; exec "$@"' _ "$pidfile" "$@" \
    </dev/null >>"$log" 2>&1 &
  disown $! 2>/dev/null || true
  # A loaded machine may take a while to start the shell.
  local i pid
  for ((i = 0; i < 500; i++)); do
    [[ -s $pidfile.new ]] && break
    sleep 0.02
  done
  pid=$(cat "$pidfile.new" 2>/dev/null) || { echo "spawn: $1 did not start" >&2; return 1; }
  rm -f "$pidfile.new"
  echo "$pid $(_start_time "$pid")" >"$pidfile"
}

spawned() {
  local pid started
  [[ -f $1 ]] || return 1
  read -r pid started <"$1" || return 1
  [[ -n $pid && -n $started && $(_start_time "$pid") == "$started" ]]
}

spawned_pid() {
  local pid started
  spawned "$1" || return 1
  read -r pid started <"$1"
  echo "$pid"
}

reap() {
  local pidfile=$1 seconds=${2:-10} pid i
  pid=$(spawned_pid "$pidfile") || { rm -f "$pidfile"; return 0; }
  kill -TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < seconds * 10; i++)); do
    spawned "$pidfile" || { rm -f "$pidfile"; return 0; }
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  rm -f "$pidfile"
}
