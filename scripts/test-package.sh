#!/usr/bin/env bash
# Installs the build with `cmake --install` into a temporary prefix, builds the Debian package,
# checks it with lintian, unpacks it into a temporary root, validates the desktop entry and
# AppStream metadata, and starts the program from the installed desktop entry's command under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${PAIRWICK_BUILD_DIR:-build}
work=$(mktemp -d)
app_pid=""
xvfb_pid=""
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@" >"$work/check.log" 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
    sed 's/^/    /' "$work/check.log"
  fi
}

app_id=org.pairwick.Pairwick
expected_files=(
  usr/bin/pairwick
  usr/bin/pairwick-cli
  usr/share/applications/$app_id.desktop
  usr/share/metainfo/$app_id.metainfo.xml
  usr/share/icons/hicolor/32x32/apps/$app_id.png
  usr/share/icons/hicolor/128x128/apps/$app_id.png
  usr/share/icons/hicolor/256x256/apps/$app_id.png
  usr/share/icons/hicolor/scalable/apps/$app_id.svg
  usr/share/man/man1/pairwick.1.gz
  usr/share/man/man1/pairwick-cli.1.gz
  usr/share/bash-completion/completions/pairwick-cli
)
has_all_files() {
  local root=$1 f
  for f in "${expected_files[@]}"; do
    [[ -e $root/$f ]] || { echo "missing: $f"; return 1; }
  done
}

# cmake --install into a prefix
cmake --install "$build" --prefix "$work/prefix/usr" >/dev/null
check "cmake --install lays out every file" has_all_files "$work/prefix"

# the Debian package, unpacked into a temporary root
(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
deb=$(ls "$work"/deb/pairwick_*.deb)
dpkg-deb -x "$deb" "$work/root"
check "the package holds every file" has_all_files "$work/root"
check "lintian: no errors or warnings" lintian --fail-on error,warning --tag-display-limit 0 "$deb"
check "the package depends on WebKitGTK" sh -c "dpkg-deb -f '$deb' Depends | grep -q libwebkit2gtk-4.1"
check "desktop-file-validate" desktop-file-validate "$work/root/usr/share/applications/$app_id.desktop"
check "appstreamcli validate" appstreamcli validate --no-net "$work/root/usr/share/metainfo/$app_id.metainfo.xml"
check "the desktop entry opens folders" grep -qx 'Exec=pairwick %F' "$work/root/usr/share/applications/$app_id.desktop"
check "man pages render" sh -c "man -l '$work/root/usr/share/man/man1/pairwick.1.gz' | grep -q pairwick && man -l '$work/root/usr/share/man/man1/pairwick-cli.1.gz' | grep -q pairwick-cli"
check "pairwick-cli --version" sh -c "'$work/root/usr/bin/pairwick-cli' --version | grep -qx 'pairwick-cli 0.1.7'"
check "the bash completion completes options" sh -c "bash -c 'source \"$work/root/usr/share/bash-completion/completions/pairwick-cli\"; COMP_WORDS=(pairwick-cli --dry); COMP_CWORD=1; _pairwick_cli; echo \"\${COMPREPLY[*]}\"' | grep -qx -- --dry-run"
check "pairwick --version" sh -c "'$work/root/usr/bin/pairwick' --version | grep -qx 'Pairwick 0.1.7'"

# start the installed program the way the desktop entry says, with a folder for %F
display=""
for n in $(seq 200 299); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then display=$n; break; fi
done
Xvfb ":$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [[ -e /tmp/.X11-unix/X$display ]] && break; sleep 0.1; done
mkdir -p "$work/home" "$work/folder"
exec_line=$(sed -n 's/^Exec=//p' "$work/root/usr/share/applications/$app_id.desktop")
command=${exec_line//%F/$work/folder}
env PATH="$work/root/usr/bin:$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home/data" DISPLAY=":$display" \
  NO_AT_BRIDGE=1 GTK_USE_PORTAL=0 $command >"$work/app.log" 2>&1 &
app_pid=$!
window_shown() {
  for _ in $(seq 150); do
    kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log"; return 1; }
    DISPLAY=":$display" xdotool search --name '^Pairwick$' >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  cat "$work/app.log"
  return 1
}
check "the installed desktop entry's command opens the window" window_shown

echo "$passed passed, $failed failed"
((failed == 0))
