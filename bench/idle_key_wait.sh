#!/usr/bin/env bash
# What the program costs while it waits for a key: wakeups and CPU time over a stretch of
# seconds at the intro screen, in a private tmux server (80 x 25).
#
# Usage: bench/idle_key_wait.sh PATH/TO/znupdat [SECONDS]
# Prints the context switches (voluntary: the process went to sleep and was woken; involuntary:
# it was preempted) and the CPU time from /proc/PID/schedstat, per second of waiting.
set -euo pipefail
program=$(realpath "${1:?path to the znupdat binary}")
seconds=${2:-10}
socket="znu-idle-$$"
directory=$(mktemp -d "${TMPDIR:-/tmp}/znu-idle-XXXXXX")
tmux_() { tmux -L "$socket" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$directory"
}
trap cleanup EXIT

tmux_ new-session -d -x 80 -y 25 -c "$directory" -e TERM=tmux-256color "exec $program"
tmux_ set-option -g status off >/dev/null
for _ in $(seq 100); do
  tmux_ capture-pane -p | grep -q "PRESS ANY KEY" && break
  sleep 0.1
done
tmux_ capture-pane -p | grep -q "PRESS ANY KEY" || {
  echo "the intro did not appear" >&2
  exit 1
}
pid=$(tmux_ display-message -p '#{pane_pid}')
sleep 1  # let the first screen settle

switches() { awk '/^voluntary_ctxt_switches/ {v=$2} /^nonvoluntary_ctxt_switches/ {n=$2}
                  END {print v, n}' "/proc/$pid/status"; }
cpu_ns() { awk '{print $1}' "/proc/$pid/schedstat"; }

read -r voluntary_before involuntary_before < <(switches)
cpu_before=$(cpu_ns)
sleep "$seconds"
read -r voluntary_after involuntary_after < <(switches)
cpu_after=$(cpu_ns)

awk -v s="$seconds" -v v=$((voluntary_after - voluntary_before)) \
  -v n=$((involuntary_after - involuntary_before)) -v c=$((cpu_after - cpu_before)) 'BEGIN {
  printf "over %d s at the intro: %d voluntary + %d involuntary context switches\n", s, v, n
  printf "wakeups per second: %.1f\n", (v + n) / s
  printf "CPU: %.3f ms in all, %.4f%% of one core\n", c / 1e6, c / (s * 1e9) * 100
}'
