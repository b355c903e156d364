#!/usr/bin/env bash
# Tries the README's two commands as a newcomer meets them: on a fresh Debian root made with
# Debian's own mmdebstrap (--variant=minbase), as root, with a fresh clone of this checkout's
# HEAD in /root, no LANG or other locale variable set, /tmp a tmpfs, and /proc, /sys, /dev and
# /dev/pts mounted. Inside it runs, verbatim and in this order:
#   ./try.sh    in a tmux window of 80 x 25 on this machine, driven with keys to its end;
#   ./try.sh    again as a normal user on a clone of their own (the packages are there now);
#   ./test.sh   without a terminal, as CI runs it.
# Then it says what failed and exits 1 if anything did.
#
# Usage (as root):  tools/fresh_root.sh [--keep] SUITE      SUITE: bookworm, trixie, ...
# The root goes under ZNU_FRESH_DIR (default /var/tmp) and is removed at the end unless --keep
# is given or something failed; the full logs are kept next to it in any case.
# Needs mmdebstrap and tmux on this machine (apt-get install mmdebstrap tmux) and Debian's
# mirror (ZNU_FRESH_MIRROR, default http://deb.debian.org/debian).
set -euo pipefail

keep=0
if [ "${1:-}" = "--keep" ]; then
  keep=1
  shift
fi
if [ $# -ne 1 ]; then
  echo "usage: $0 [--keep] SUITE   (SUITE: bookworm, trixie, ...)" >&2
  exit 2
fi
suite=$1
checkout=$(cd "$(dirname "$0")/.." && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "$0: must run as root (it makes a root file system and mounts into it)" >&2
  exit 2
fi
for tool in mmdebstrap tmux git; do
  command -v "$tool" >/dev/null || {
    echo "$0: needs $tool (apt-get install $tool)" >&2
    exit 2
  }
done

base=${ZNU_FRESH_DIR:-/var/tmp}
work=$(mktemp -d "$base/znupdat-fresh-$suite.XXXXXX")
root="$work/root"
logs="$work/logs"
mkdir -p "$logs"
socket="$work/tmux.sock"
mounted=()
echo "== fresh $suite root in $root, logs in $logs"

cleanup() {
  tmux -S "$socket" kill-server 2>/dev/null || true
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT

mmdebstrap --variant=minbase "$suite" "$root" \
  "${ZNU_FRESH_MIRROR:-http://deb.debian.org/debian}" >"$logs/mmdebstrap.log" 2>&1 || {
  tail -n 30 "$logs/mmdebstrap.log" >&2
  echo "$0: mmdebstrap failed (log: $logs/mmdebstrap.log)" >&2
  exit 1
}
cp /etc/resolv.conf "$root/etc/resolv.conf"

mount_at() { # mount_at TARGET MOUNT-ARGUMENTS...
  local target=$1
  shift
  mount "$@" "$target"
  mounted+=("$target")
}
# The root a mount point of its own, as / is on a machine or in a container: a mount namespace
# made inside it (unshare -m) can then make its mounts private.
mount_at "$root" --bind "$root"
mount_at "$root/proc" -t proc proc
mount_at "$root/sys" --bind /sys
mount_at "$root/dev" --bind /dev
# A devpts of its own: the root's ptys are not this machine's.
mount_at "$root/dev/pts" -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts
mount_at "$root/dev/ptmx" --bind "$root/dev/pts/ptmx"
mount_at "$root/tmp" -t tmpfs -o mode=1777 tmpfs

# A fresh clone of what is committed, as a newcomer's `git clone` gives it.
git clone -q --no-hardlinks "$checkout" "$root/root/znupdat"
chmod 700 "$root/root"

# The environment of a root login on a text console: no locale variable at all.
login_env=(env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)

# try.sh in a tmux window, driven with keys: Enter at its prompt, a key at the intro, y at the
# confirmation, a key at the closing message. Each key is sent only once its screen is shown.
pane_text() { tmux -S "$socket" capture-pane -p -t try 2>/dev/null || true; }
wait_for() { # wait_for SECONDS TEXT: 0 once TEXT is on the screen, 1 if not in time or ended
  local deadline=$((SECONDS + $1))
  while [ $SECONDS -lt $deadline ]; do
    pane_text | grep -qF -- "$2" && return 0
    [ -s "$status_file" ] && return 1
    sleep 0.5
  done
  return 1
}
# press TEXT KEY: sends KEY while TEXT is shown, again after a second while it still is (a key
# that arrives before the screen reads keys is thrown away by the program, as it should be).
press() {
  local tries
  for tries in 1 2 3 4 5; do
    pane_text | grep -qF -- "$1" || return 0
    tmux -S "$socket" send-keys -t try "$2"
    sleep 1
  done
  pane_text | grep -qF -- "$1" && return 1
  return 0
}
run_try() { # run_try NAME USER-PREFIX...: 0 when try.sh ran to its end and converted the data
  local name=$1
  shift
  status_file="$logs/$name.status"
  : >"$status_file"
  local command
  command=$(printf "%q " chroot "$@" "$root" "${login_env[@]}")
  tmux -S "$socket" -f /dev/null new-session -d -s try -x 80 -y 25 \
    "$command TERM=\"\$TERM\" /bin/bash -c 'cd ~/znupdat && ./try.sh'; echo \$? >$status_file"
  tmux -S "$socket" set-option -t try history-limit 10000 >/dev/null
  tmux -S "$socket" set-option -t try remain-on-exit on >/dev/null
  local ok=1 step
  for step in "3600 Press Enter to start" "120 PRESS ANY KEY" "30 Press ESC to abort" \
    "300 THANKS FOR USING"; do
    local seconds=${step%% *} text=${step#* }
    if ! wait_for "$seconds" "$text"; then
      echo "   $name: never showed '$text'" >>"$logs/summary"
      ok=0
      break
    fi
    sleep 0.5
    case $text in
      "Press Enter to start") press "$text" Enter ;;
      "PRESS ANY KEY") press "UPDATING YOUR" Space ;;
      "Press ESC to abort") press "$text" y ;;
      "THANKS FOR USING") press "$text" Space ;;
    esac || {
      echo "   $name: '$text' stayed on the screen after its key" >>"$logs/summary"
      ok=0
      break
    }
  done
  local deadline=$((SECONDS + 120))
  while [ ! -s "$status_file" ] && [ $SECONDS -lt $deadline ]; do sleep 0.5; done
  tmux -S "$socket" capture-pane -p -S - -t try >"$logs/$name.screen" 2>/dev/null || true
  tmux -S "$socket" kill-server 2>/dev/null || true
  local status
  status=$(cat "$status_file")
  if [ "$ok" -eq 1 ] && [ "$status" = 0 ] &&
    grep -q '^Summary: .*nothing to update' "$logs/$name.screen"; then
    return 0
  fi
  echo "   $name: exit status '${status:-none}' (screen: $logs/$name.screen)" >>"$logs/summary"
  return 1
}

: >"$logs/summary"
results=()
failed=0
echo "== ./try.sh as root"
started=$SECONDS
if run_try try-root; then
  results+=("./try.sh as root: passed ($((SECONDS - started)) s)")
else
  results+=("./try.sh as root: FAILED")
  failed=1
fi

echo "== ./try.sh as a normal user"
chroot "$root" useradd -m -s /bin/bash newcomer
git clone -q --no-hardlinks "$checkout" "$root/home/newcomer/znupdat"
chroot "$root" chown -R newcomer:newcomer /home/newcomer/znupdat
login_env=(env -i HOME=/home/newcomer USER=newcomer LOGNAME=newcomer SHELL=/bin/bash
  PATH=/usr/local/bin:/usr/bin:/bin)
started=$SECONDS
if run_try try-user --userspec=newcomer:newcomer; then
  results+=("./try.sh as a normal user: passed ($((SECONDS - started)) s)")
else
  results+=("./try.sh as a normal user: FAILED")
  failed=1
fi

echo "== ./test.sh as root (log: $logs/test.log)"
login_env=(env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
test_status=0
started=$SECONDS
chroot "$root" "${login_env[@]}" /bin/bash -c 'cd ~/znupdat && ./test.sh' </dev/null \
  >"$logs/test.log" 2>&1 || test_status=$?
# The ctest summaries: the sanitizer build's, then the whole suite's.
grep -E '^[0-9]+% tests passed' "$logs/test.log" | sed 's/^/   ctest: /' >>"$logs/summary" || true
if [ "$test_status" -eq 0 ]; then
  results+=("./test.sh: passed in $((SECONDS - started)) s")
else
  results+=("./test.sh: FAILED with status $test_status")
  failed=1
  grep -E '^[[:space:]]*[0-9]+ - .*\((Failed|Timeout|Subprocess|Not Run|SEGFAULT|Exception)' \
    "$logs/test.log" | sed 's/^[[:space:]]*/   failed: /' | sort -u >>"$logs/summary" || true
  grep -E 'failed run whole' "$logs/test.log" | sed 's/^/   /' >>"$logs/summary" || true
  grep -qE 'tests passed|tests failed' "$logs/test.log" ||
    tail -n 20 "$logs/test.log" | sed 's/^/   /' >>"$logs/summary"
fi

echo "== summary for a fresh $suite root (logs: $logs)"
printf '%s\n' "${results[@]}"
cat "$logs/summary"
cleanup
trap - EXIT
if [ "$failed" -eq 0 ] && [ "$keep" -eq 0 ]; then
  rm -rf "$root"
else
  echo "root kept: $root"
fi
exit "$failed"
