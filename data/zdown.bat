#!/bin/sh
# Sends the picture named by $2 to the caller with Zmodem (lrzsz's sz).
# $1 is the port number ("2"); the caller's line is this command's
# standard input and output. To use another protocol program,
# put its command here.
exec sz --zmodem --binary --quiet -- "$2"
