#!/bin/sh
# Installs an unpacked update over the program's folder, then starts the
# program again; the new process waits for the old one to let its instance
# lock go. A part that cannot be installed leaves the old one in place, and
# the program is started again either way.
# $1: the unpacked update (inside the updates folder); $2: the program's folder.
set -u
source_folder=$1
program_folder=$2
[ -d "$source_folder" ] && [ -d "$program_folder" ] || exit 2
for entry in "$source_folder"/* "$source_folder"/.[!.]* "$source_folder"/..?*; do
    [ -e "$entry" ] || continue
    name=${entry##*/}
    staged="$program_folder/.$name.update"
    rm -rf -- "$staged"
    cp -R -- "$entry" "$staged" || { rm -rf -- "$staged"; continue; }
    if [ -d "$staged" ] && [ -d "$program_folder/$name" ]; then
        rm -rf -- "$program_folder/.$name.old"
        if mv -T -- "$program_folder/$name" "$program_folder/.$name.old"; then
            mv -T -- "$staged" "$program_folder/$name" || mv -T -- "$program_folder/.$name.old" "$program_folder/$name"
        fi
        rm -rf -- "$program_folder/.$name.old" "$staged"
    else
        # A rename replaces a running program's file safely.
        mv -f -T -- "$staged" "$program_folder/$name" || rm -rf -- "$staged"
    fi
done
exec "$program_folder/brindlecove-ruved" --restarted
