#!/usr/bin/env bash
# Installs what is missing, builds, then keeps a local folder in sync with a
# platform until Ctrl-C:
#   ./scripts/run.sh                      a local platform with a demo account, on this machine
#   ./scripts/run.sh --platform URL       a real platform, signed in through the browser
# Options:
#   --folder DIR          the local folder (default "$HOME/Brindlecove Ruved Demo")
#   --port N              the local platform's port on 127.0.0.1 (default 8780)
#   --login LOGIN         with --platform: your login on it (default "$USER")
#   --remote-folder ID    with --platform, first run: the id of the platform folder to sync
#   --programs DIR        use the programs already built in DIR (no install, no build)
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
programs=""
while [ $# -gt 0 ]; do
  case "$1" in
    --platform) platform_url="${2:?--platform needs a URL}"; shift 2 ;;
    --folder) folder="${2:?--folder needs a folder}"; shift 2 ;;
    --port) port="${2:?--port needs a number}"; shift 2 ;;
    --login) login="${2:?--login needs a login}"; shift 2 ;;
    --remote-folder) remote_folder="${2:?--remote-folder needs an id}"; shift 2 ;;
    --programs) programs="${2:?--programs needs a build folder}"; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown argument \"$1\" (see --help)" >&2; exit 2 ;;
  esac
done
case "$port" in ''|*[!0-9]*) echo "run.sh: invalid port \"$port\"" >&2; exit 2 ;; esac
case "$remote_folder" in *[!0-9]*) echo "run.sh: invalid folder id \"$remote_folder\"" >&2; exit 2 ;; esac

if [ -z "$programs" ]; then
  bash scripts/build.sh
  programs="$source_dir/build"
fi
programs="$(cd "$programs" && pwd -P)"
client="$programs/app/brindlecove-ruved"
clientconfig="$programs/tools/firstrun/clientconfig"
localplatform="$programs/tools/localplatform/localplatform"

platform_pid=""
client_pid=""
exit_status=0
# Stops the client first (it may still talk to the platform), then the platform.
stop_all() {
  trap - INT TERM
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
  "$localplatform" --port "$port" --data "$data" >"$data/platform.out" 2>"$data/platform.err" &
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
  platform_url="$(sed -n 's/^localplatform: \(http[^ ]*\) .*/\1/p' "$data/platform.out")"
  root_id="$(sed -n 's/^localplatform: account .* root \([0-9]*\)).*/\1/p' "$data/platform.out")"
  if [ -z "$platform_url" ] || [ -z "$root_id" ]; then
    echo "run.sh: the local platform did not start" >&2
    exit_status=1
    stop_all
  fi
  login=demo
  remote_folder="${remote_folder:-$root_id}"
  # The sign-in's browser step: see tools/firstrun/bin/xdg-open.
  client_env=(PATH="$source_dir/tools/firstrun/bin:$PATH" RUVED_LOCAL_PLATFORM="$platform_url"
              RUVED_PROGRAM="$client")
fi

# The first run records the address, the login and the first task (two
# ways, conflicts settled automatically), as the first-run setup would; the
# client signs in when it starts. The last line is "tasks N[ new]".
configured="$("$clientconfig" --platform "$platform_url" --login "$login" --folder "$folder" \
  ${remote_folder:+--remote-folder "$remote_folder"})" || { exit_status=2; stop_all; }
new_task="$(printf '%s\n' "$configured" | sed -n 's/^tasks [0-9][0-9]* new$/ (new task)/p')"

echo "run.sh: platform      $platform_url"
if [ -n "$platform_pid" ]; then
  echo "run.sh: its data      $data"
fi
echo "run.sh: local folder  $folder$new_task"
echo "run.sh: client log    $HOME/.Brindlecove Ruved/Logs/log.txt"
if [ -n "$platform_pid" ]; then
  welcome_id=$((root_id + 1))
  cat <<EOF
run.sh: try it: put a file into "$folder/demo" (the account's private space), then list it on the platform:
  TOKEN=\$(curl -s -d '{"user":"demo","password":"demo"}' $platform_url/api/auth | cut -d'"' -f4)
  curl -s -H "Authorization: Bearer \$TOKEN" "$platform_url/api/folder/$remote_folder?depth=1"
run.sh: change welcome.txt on the platform and see it arrive in the folder:
  curl -s -X PUT -H "Authorization: Bearer \$TOKEN" --data-binary 'Changed on the platform' $platform_url/api/file/$welcome_id/upload
EOF
else
  echo "run.sh: the browser opens the platform's sign-in page; if it cannot open the bc-drive:// link it"
  echo "        is sent back to, run: $client 'bc-drive://oauth?code=...' with that link"
fi
echo "run.sh: Ctrl-C stops the client and the platform"

env "${client_env[@]}" "$client" &
client_pid=$!
wait "$client_pid" || exit_status=$?
client_pid=""
echo "run.sh: the client ended (status $exit_status)"
stop_all
