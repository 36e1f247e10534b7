#!/usr/bin/env bash
# The demo on built programs: a stand-in server in a configuration directory of its own, drive C:
# mapped to a directory of the demo, the sample laid out on it, then Vasko, Pradel and Gralen -
# in their windows one after another when there is a display, headless otherwise - and at the end
# what landed on the server. The server is stopped at the end, however the demo ends.
#
#   run_demo.sh BUILD_DIR CONFIG_DIR DRIVE_DIR [--headless]
#
# Both directories are made afresh: CONFIG_DIR is the configuration directory that the server and
# the programs share, DRIVE_DIR is drive C:.
set -euo pipefail

if [ $# -lt 3 ] || [ $# -gt 4 ] || { [ $# -eq 4 ] && [ "$4" != "--headless" ]; }; then
  echo "usage: run_demo.sh BUILD_DIR CONFIG_DIR DRIVE_DIR [--headless]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
headless=${4:-}
if [ -z "$headless" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=--headless
fi

zedemo="$build/examples/demo/zedemo"
zesrv="$build/server/zesrv"

rm -rf "$2" "$3"
mkdir -p "$2/data" "$3"
config=$(cd "$2" && pwd)
drive=$(cd "$3" && pwd)
export ZE_CONFIG_DIR="$config"

# The client reaches the server over the same-machine transport; the server serves only that, so
# the demo needs no network port and meets nobody else's processes (its runtime directory is its
# own). The engine's aliases name the Windows edition's products for Pradel.
cat >"$config/registry.ini" <<'EOF'
[Software\RivozEdedi\ZovadEzare\Client Configuration]
Protocol=Single User
EOF
cat >"$config/platform.ini" <<EOF
[Drives]
C=$drive,fixed
EOF
cat >"$config/server.ini" <<'EOF'
[Server]
Name=ZESERVER
Transports=Single User
EOF
cat >"$config/bde.ini" <<'EOF'
[Aliases]
ZWN=C:\BREVANT\CONTABIL
ZRB=C:\BREVANT\LFISCAL
EOF
# The alias the templates are made in, known to the server from the start.
printf '%s\n' '[Aliases]' 'MODELOS=C:\BREVANT\MODELOS' >"$config/data/aliases.ini"

server_pid=""
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}
trap stop_server EXIT

"$zesrv" --config "$config" >"$config/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 1 300); do
  grep -q "listening" "$config/server.log" 2>/dev/null && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "The stand-in server did not start:" >&2
    cat "$config/server.log" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q "listening" "$config/server.log"; then
  echo "The stand-in server did not start within 30 seconds." >&2
  exit 1
fi

echo "ZovadEzare demo: MS-DOS books and Paradox tables become ZovadEzare tables."
echo "The stand-in server runs with the configuration directory $config."
echo
"$zedemo" prepare

if [ -n "$headless" ]; then
  "$zedemo" run
else
  echo
  echo "The programs open one after another; close each window to go on. Each asks for a login"
  echo "the first time it reaches the server: user ADMIN, password ezare."
  echo
  echo "1. Vasko: choose \"Tarvo Contábil\" and press Iniciar, then \"Tarvo Fiscal\" and Iniciar."
  "$build/alias_builder/vasko" || true
  echo "2. Pradel: choose \"Tarvo Contábil\" and press Iniciar, then \"Tarvo Fiscal\" and Iniciar."
  "$build/bde_converter/pradel" || true
  echo "3. Gralen: with \"ZWN - TARVO CONTÁBIL\", the MS-DOS company 001, the Windows company 001"
  echo "   and the year 1999, press Iniciar and answer Yes (\"Sim\" on a Portuguese desktop); the"
  echo "   same for the companies 002. Then choose \"ZRB - TARVO FISCAL\" and do the same for the"
  echo "   companies 001."
  "$build/dos_converter/gralen" || true
fi

"$zedemo" list
echo
echo "Where the server's files are:"
echo "  aliases      $config/data/aliases.ini"
echo "  tables       the .ZED files in the aliases' directories; drive C: is $drive"
echo "  server log   $config/server.log"
