#!/bin/sh
# Receives a picture from the caller with Xmodem (lrzsz's rz) and stores it in
# the door directory under the name $2, which the door has created empty to
# hold it. $1 is the port number ("2"); the caller's line is this command's
# standard input and output.
# Xmodem sends no file name: the picture is received into a private directory
# and moved to the name the door gave once it has arrived whole.
name=$2
case $name in '' | */* | . | .. | -*) exit 1 ;; esac
work=$(mktemp -d ./.upload.XXXXXX) || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT TERM
# A failed receive passes its status on: 153 (SIGXFSZ) tells the door that
# the picture outgrew the size limit.
(cd "$work" && rz --xmodem --binary --quiet picture) || exit
set -- "$work"/*
[ $# -eq 1 ] && [ -f "$1" ] && [ ! -L "$1" ] || exit 1
mv -f -- "$1" "./$name"
