#!/bin/sh
# Shipped as "reboot.sh", "reload.sh" and "fullreload.sh": the program ends
# after starting it, and the new process waits for the old one to let its
# instance lock go.
# $1: the program's folder (the script may be read from an open file, so
# "$0" does not tell it); without it, the script's own folder.
set -u
program_folder=${1:-$(dirname -- "$0")}
[ -x "$program_folder/brindlecove-ruved" ] || exit 2
exec "$program_folder/brindlecove-ruved" --restarted
