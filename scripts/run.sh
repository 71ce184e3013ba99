#!/usr/bin/env bash
# Installs what is missing, builds the client and the local platform, then
# keeps a local folder in sync with a platform until Ctrl-C, telling what the
# client does (signed in, first sync progress, in sync, errors); the client's
# own output goes to its log folder:
#   ./scripts/run.sh                      a local platform with a demo account, on this machine
#   ./scripts/run.sh --platform URL       a real platform, signed in through the browser
#   ./scripts/run.sh --setup              a local platform, the client set up by hand in its
#                                         first-run setup window (type the address it prints)
# Options:
#   --folder DIR          the local folder (default "$HOME/Brindlecove Ruved Demo")
#   --port N              the local platform's port on 127.0.0.1 (default 8780)
#   --login LOGIN         with --platform: your login on it (default "$USER")
#   --remote-folder ID    with --platform, first run: the id of the platform folder to sync
#   --programs DIR        use the programs already built in DIR (no install, no build)
#   --first-id N          the local platform's first start: its ids begin at N (e.g. 4294967296)
# The local platform speaks HTTPS with an authority of its own, trusted by
# the client and the sign-in of this run only (SSL_CERT_FILE).
# A second run goes on where the first stopped: same account, same task, no
# new download of what is already here.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir="$PWD"

platform_url=""
folder="${HOME}/Brindlecove Ruved Demo"
port=8780
login="${USER:-$(id -un)}"
remote_folder=""
first_id=""
programs=""
setup=""
while [ $# -gt 0 ]; do
  case "$1" in
    --platform) platform_url="${2:?--platform needs a URL}"; shift 2 ;;
    --folder) folder="${2:?--folder needs a folder}"; shift 2 ;;
    --port) port="${2:?--port needs a number}"; shift 2 ;;
    --login) login="${2:?--login needs a login}"; shift 2 ;;
    --remote-folder) remote_folder="${2:?--remote-folder needs an id}"; shift 2 ;;
    --programs) programs="${2:?--programs needs a build folder}"; shift 2 ;;
    --first-id) first_id="${2:?--first-id needs a number}"; shift 2 ;;
    --setup) setup=yes; shift ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument \"$1\" (see --help)" >&2; exit 2 ;;
  esac
done
case "$port" in ''|*[!0-9]*) echo "run.sh: invalid port \"$port\"" >&2; exit 2 ;; esac
case "$remote_folder" in *[!0-9]*) echo "run.sh: invalid folder id \"$remote_folder\"" >&2; exit 2 ;; esac
case "$first_id" in *[!0-9]*) echo "run.sh: invalid first id \"$first_id\"" >&2; exit 2 ;; esac
if [ -n "$first_id" ] && [ -n "$platform_url" ]; then
  echo "run.sh: --first-id goes with the local platform, not with --platform" >&2
  exit 2
fi
if [ -n "$setup" ] && [ -n "$platform_url" ]; then
  echo "run.sh: --setup goes with the local platform, not with --platform" >&2
  exit 2
fi

if [ -z "$programs" ]; then
  # Only what runs here; scripts/test.sh builds everything.
  echo "run.sh: building the client and the local platform into ./build (the first time takes minutes)"
  # A first build records line tables only as debug information: enough
  # for backtraces, and a quicker first start.
  first_configure=()
  [ -f build/CMakeCache.txt ] || first_configure=(-DRUVED_DEBUG_INFO=lines)
  bash scripts/build.sh --target brindlecove-ruved --target clientconfig --target localplatform \
    "${first_configure[@]}"
  programs="$source_dir/build"
fi
programs="$(cd "$programs" && pwd -P)"
client="$programs/app/brindlecove-ruved"
clientconfig="$programs/tools/firstrun/clientconfig"
localplatform="$programs/tools/localplatform/localplatform"

platform_pid=""
client_pid=""
watch_pid=""
exit_status=0
client_home="$HOME/.Brindlecove Ruved"
# The setup window needs a desktop session to be seen.
if [ -n "$setup" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run.sh: --setup shows a window: run it in a desktop session (DISPLAY or WAYLAND_DISPLAY set)" >&2
  exit 2
fi
status_file="$client_home/status.txt"
# Stops the client first (it may still talk to the platform), then the platform.
stop_all() {
  trap - INT TERM
  # The status watcher is not waited for: a SIGTERM sent to the whole group
  # (pkill -f) ends it first, and bash's wait for it from this trap can then
  # block forever, leaving the client and the platform running.
  if [ -n "$watch_pid" ]; then
    kill -TERM "$watch_pid" 2>/dev/null || true
  fi
  if [ -n "$client_pid" ]; then
    kill -TERM "$client_pid" 2>/dev/null || true
    wait "$client_pid" || exit_status=$?
    echo "run.sh: client stopped (status $exit_status)"
  fi
  if [ -n "$platform_pid" ]; then
    local platform_status=0
    kill -TERM "$platform_pid" 2>/dev/null || true
    wait "$platform_pid" || platform_status=$?
    echo "run.sh: local platform stopped (status $platform_status)"
  fi
  exit "$exit_status"
}
trap stop_all INT TERM

mkdir -p "$folder"
folder="$(cd "$folder" && pwd -P)"
client_env=()

if [ -z "$platform_url" ]; then
  data="${XDG_DATA_HOME:-$HOME/.local/share}/brindlecove-ruved-localplatform"
  mkdir -p "$data"
  chmod 700 "$data"
  "$localplatform" --port "$port" --data "$data" --tls ${first_id:+--first-id "$first_id"} >"$data/platform.out" 2>"$data/platform.err" &
  platform_pid=$!
  # The platform prints its address, then its account, once it listens.
  for _ in $(seq 1 300); do
    grep -q '^localplatform: account ' "$data/platform.out" 2>/dev/null && break
    if ! kill -0 "$platform_pid" 2>/dev/null; then
      cat "$data/platform.err" >&2
      wait "$platform_pid" || exit $?
      exit 1
    fi
    sleep 0.1
  done
  platform_url="$(sed -n 's/^localplatform: \(https:[^ ]*\) .*/\1/p' "$data/platform.out")"
  # The authority made for this start of the platform.
  authority="$data/ca.pem"
  root_id="$(sed -n 's/^localplatform: account .* root \([0-9]*\)).*/\1/p' "$data/platform.out")"
  if [ -z "$platform_url" ] || [ -z "$root_id" ] || [ ! -s "$authority" ]; then
    echo "run.sh: the local platform did not start" >&2
    exit_status=1
    stop_all
  fi
  echo "run.sh: local platform started: $platform_url"
  login=demo
  remote_folder="${remote_folder:-$root_id}"
  # The sign-in's browser step: see tools/firstrun/bin/xdg-open.
  client_env=(PATH="$source_dir/tools/firstrun/bin:$PATH" RUVED_LOCAL_PLATFORM="$platform_url"
              RUVED_LOCAL_PLATFORM_PASSWORD_FILE="$data/authorization-password" RUVED_PROGRAM="$client"
              RUVED_LOCAL_PLATFORM_CA="$authority" SSL_CERT_FILE="$authority")
fi

# The first run records the address, the login and the first task (two
# ways, conflicts settled automatically), as the first-run setup would; the
# client signs in when it starts. The last line is "tasks N[ new]".
if [ -n "$setup" ]; then
  # The setup window shows only while the client has no sync task: a
  # configured client answers "tasks N" (or names its other platform).
  known="$("$clientconfig" --platform "$platform_url" --login "$login" 2>&1)" || true
  if printf '%s\n' "$known" | grep -q -e '^tasks [0-9]' -e '^clientconfig: the client is configured for '; then
    echo "run.sh: --setup: the client is already set up (its configuration is in \"$client_home/Config\");" >&2
    echo "        the first-run setup shows only before the first configuration: move \"$client_home\" aside" >&2
    echo "        to see it again, or run without --setup" >&2
    exit_status=2
    stop_all
  fi
  echo "run.sh: platform      $platform_url (its authority: $authority)"
  echo "run.sh: the first-run setup window opens: type $platform_url as the platform's address;"
  echo "        the sign-in page is approved for the demo account by itself"
else
configured="$("$clientconfig" --platform "$platform_url" --login "$login" --folder "$folder" \
  ${remote_folder:+--remote-folder "$remote_folder"})" || { exit_status=2; stop_all; }
new_task="$(printf '%s\n' "$configured" | sed -n 's/^tasks [0-9][0-9]* new$/ (new task)/p')"

echo "run.sh: platform      $platform_url"
if [ -n "$platform_pid" ]; then
  echo "run.sh: its data      $data"
fi
echo "run.sh: local folder  $folder$new_task"
fi
echo "run.sh: client log    $client_home/Logs/log.txt (its other output: console.txt there)"
if [ -n "$setup" ]; then
  :
elif [ -n "$platform_pid" ]; then
  welcome_id=$((root_id + 1))
  cat <<EOF
run.sh: try it: put a file into "$folder/demo" (the account's private space), then list it on the platform:
  TOKEN=\$(curl -s --cacert "$authority" -d '{"user":"demo","password":"demo"}' $platform_url/api/auth | cut -d'"' -f4)
  curl -s --cacert "$authority" -H "Authorization: Bearer \$TOKEN" "$platform_url/api/folder/$remote_folder?depth=1"
run.sh: change welcome.txt on the platform and see it arrive in the folder:
  curl -s --cacert "$authority" -X PUT -H "Authorization: Bearer \$TOKEN" --data-binary 'Changed on the platform' $platform_url/api/file/$welcome_id/upload
EOF
else
  echo "run.sh: the browser opens the platform's sign-in page; if it cannot open the bc-drive:// link it"
  echo "        is sent back to, run: $client 'bc-drive://oauth?code=...' with that link"
fi
echo "run.sh: Ctrl-C stops the client and the platform"

# Sizes as a person reads them.
human() {
  awk -v b="$1" 'BEGIN { split("B kB MB GB TB", u, " "); i = 1
    while (b >= 1000 && i < 5) { b /= 1000; i++ }
    printf (i == 1 ? "%d %s" : "%.1f %s"), b, u[i] }'
}

# Tells what the client does, from the status it keeps in status.txt: signed
# in, the progress of its transfers (at most every 2 s), in sync, the items
# it leaves out and why, each error.
watch_status() {
  local seen="" account="" in_sync="" first="" files="" bytes="" errors="" left_out="" line key value
  local last_progress=0 now moved total done_files all_files
  # The transfers counted since the client was last in sync: the status
  # counts those of the whole run.
  local base_files=0 base_bytes=0 batch_started=${EPOCHREALTIME/./} been_in_sync=""
  while sleep 0.5; do
    [ -f "$status_file" ] || continue
    local text
    text="$(cat "$status_file" 2>/dev/null)" || continue
    [ "$text" = "$seen" ] && continue
    seen="$text"
    local n_account="" n_in_sync="" n_first="" n_files="" n_bytes="" n_errors="" n_left_out="" n_why=""
    while IFS= read -r line; do
      key="${line%%=*}"; value="${line#*=}"
      case "$key" in
        signed_in) n_account="$value" ;;
        in_sync) n_in_sync="$value" ;;
        first_sync) n_first="$value" ;;
        files) n_files="$value" ;;
        bytes) n_bytes="$value" ;;
        error) n_errors+="$value"$'\n' ;;
        not_synchronised) n_left_out="$value" ;;
        not_synchronised_why) n_why+="${n_why:+, }$value" ;;
      esac
    done <<<"$text"
    if [ -n "$n_account" ] && [ "$n_account" != "$account" ]; then
      echo "run.sh: signed in as $n_account"
    fi
    account="$n_account"
    now=${EPOCHREALTIME/./}
    if [ "$n_in_sync" != yes ] && [ "$in_sync" = yes ]; then
      batch_started=$now
    fi
    # Progress of the work under way: at most one line every 2 s, and the
    # last one. Only a task's first synchronisation is called so; a restart
    # that finds work left calls it what it is.
    if [ -n "$n_files" ] && [ "$n_files/$n_bytes" != "$files/$bytes" ] &&
       { [ $((now - last_progress)) -ge 2000000 ] || [ "$n_in_sync" = yes ] ||
         { [ "$first" = running ] && [ "$n_first" != running ]; }; }; then
      done_files=$(( ${n_files%/*} - base_files )); all_files=$(( ${n_files#*/} - base_files ))
      moved=$(( ${n_bytes%/*} - base_bytes )); total=$(( ${n_bytes#*/} - base_bytes ))
      local rate=$(( moved * 1000000 / ( (now - batch_started) > 0 ? (now - batch_started) : 1 ) ))
      local what="syncing"
      if [ "$n_first" = running ] || [ "$first" = running ] || { [ -n "$new_task" ] && [ -z "$been_in_sync" ]; }; then
        what="first sync"
      fi
      # Transfers queued and then found needless leave nothing to tell.
      if [ "$n_in_sync" != yes ] || [ "$done_files" -ne 0 ] || [ "$moved" -ne 0 ]; then
        echo "run.sh: $what: $done_files of $all_files files, $(human "$moved") of $(human "$total") ($(human "$rate")/s)"
      fi
      files="$n_files"; bytes="$n_bytes"; last_progress=$now
    fi
    if [ "$n_first" != "$first" ] && [ "$first" = running ]; then
      echo "run.sh: first sync done"
    fi
    first="$n_first"
    if [ "$n_in_sync" != "$in_sync" ]; then
      if [ "$n_in_sync" = yes ]; then
        echo "run.sh: in sync"
        been_in_sync=yes
      elif [ "$in_sync" = yes ]; then
        echo "run.sh: syncing changes"
      fi
      in_sync="$n_in_sync"
    fi
    if [ "$n_in_sync" = yes ] && [ -n "$n_files" ]; then
      base_files=${n_files%/*}; base_bytes=${n_bytes%/*}
    fi
    # Items of the folder the client leaves out, and why.
    local n_key="${n_left_out:+$n_left_out/$n_why}"
    if [ "$n_key" != "$left_out" ]; then
      if [ -n "$n_left_out" ]; then
        echo "run.sh: not synchronised: $n_left_out items ($n_why)"
      else
        echo "run.sh: every item is synchronised again"
      fi
      left_out="$n_key"
    fi
    if [ "$n_errors" != "$errors" ]; then
      while IFS= read -r line; do
        [ -n "$line" ] && ! grep -qxF -- "$line" <<<"$errors" && echo "run.sh: error: $line"
      done <<<"$n_errors"
      while IFS= read -r line; do
        [ -n "$line" ] && ! grep -qxF -- "$line" <<<"$n_errors" && echo "run.sh: resolved: $line"
      done <<<"$errors"
      errors="$n_errors"
    fi
  done
}

# The client's output (debug lines) goes beside its log, not to the terminal.
# Private like the log beside it, also when an older run left it readable.
(umask 077 && mkdir -p "$client_home/Logs" && : >>"$client_home/Logs/console.txt")
chmod 600 "$client_home/Logs/console.txt"
rm -f "$status_file"
env "${client_env[@]}" "$client" >>"$client_home/Logs/console.txt" 2>&1 &
client_pid=$!
watch_status &
watch_pid=$!
wait "$client_pid" || exit_status=$?
client_pid=""
echo "run.sh: the client ended (status $exit_status); its log: $client_home/Logs/log.txt"
stop_all
