#!/usr/bin/env bash
# Starts the local Firebird server on loopback when it is not running and
# prints the address the server tests use: firebird://SYSDBA:PW@127.0.0.1/FOLDER.
# With "stop", stops the server this script started.
set -euo pipefail
folder=/var/lib/firebird/ped-tests
pidfile=/tmp/ped-firebird.started
if [ "${1:-}" = stop ]; then
  if [ -f "$pidfile" ]; then
    # the guard first, or it starts the server again
    for _ in $(seq 1 20); do
      pkill -f /usr/sbin/fbguard || true
      pkill -x firebird || true
      pgrep -f /usr/sbin/fbguard > /dev/null || pgrep -x firebird > /dev/null || break
      sleep 0.5
    done
    rm -f "$pidfile"
  fi
  exit 0
fi
port_open() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }
if ! port_open; then
  runuser -u firebird -- /usr/sbin/fbguard -daemon -forever
  touch "$pidfile"
  for _ in $(seq 1 40); do port_open && break; sleep 0.5; done
  port_open || { echo "firebird: did not start on 127.0.0.1:3050" >&2; exit 1; }
fi
mkdir -p "$folder"
chown firebird:firebird "$folder"
password=$(sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/firebird/3.0/SYSDBA.password)
echo "firebird://SYSDBA:${password}@127.0.0.1${folder}"
