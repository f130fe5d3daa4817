#!/bin/sh
# Runs the program and writes its exit status to a file: record-exit.sh STATUS_FILE PROGRAM ARGS...
status_file=$1
shift
"$@"
echo $? > "$status_file"
