#!/bin/sh
# Removes the wine prefix that the process-level tests share (before the run,
# so that every run starts from a fresh prefix, and after it). Its server is
# stopped first so that no process keeps files in it open.
set -u
action=$1
root=$2
case "$action" in
  remove)
    if [ -d "$root/prefix" ] && command -v wineserver >/dev/null 2>&1; then
      WINEPREFIX="$root/prefix" HOME="$root/home" wineserver -k >/dev/null 2>&1 || true
    fi
    rm -rf "$root"
    ;;
  *)
    echo "usage: $0 remove ROOT" >&2
    exit 2
    ;;
esac
