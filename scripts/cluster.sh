#!/usr/bin/env bash
# Several application servers on one Firebird database behind haproxy, all on
# this machine: the layout a company runs on several (docs/deploy.md).
# Usage: cluster.sh [SERVERS] [PORT]  (default 3 servers, haproxy on
# 127.0.0.1:8480). The demo database is made once on the local Firebird
# server; Ctrl+C stops the servers and haproxy (Firebird keeps running:
# scripts/firebird.sh stop).
set -euo pipefail
servers=${1:-3}
lbport=${2:-8480}
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build -j"$(nproc)" --target ped-server ped-dbgen

fb=$(bash scripts/firebird.sh)
fbuser=$(echo "$fb" | sed -n 's|^firebird://\([^:]*\):.*|\1|p')
fbpass=$(echo "$fb" | sed -n 's|^firebird://[^:]*:\([^@]*\)@.*|\1|p')
fbpath="$(echo "$fb" | sed -n 's|^firebird://[^@]*@127.0.0.1\(.*\)|\1|p')/cluster.fdb"
db="firebird://$fbuser:$fbpass@127.0.0.1$fbpath"
data="$top/build/cluster"
mkdir -p "$data"
if [ ! -f "$data/operators.txt" ]; then
  echo "CREATE DATABASE '127.0.0.1:$fbpath' USER '$fbuser' PASSWORD '$fbpass' DEFAULT CHARACTER SET UTF8;" |
    isql-fb -q > /dev/null
  build/bin/ped-dbgen --db "$db" --size demo --seed 1 > "$data/operators.txt.tmp"
  mv "$data/operators.txt.tmp" "$data/operators.txt"
fi

source scripts/ped-server.sh
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
backends=""
for i in $(seq 1 "$servers"); do
  ped_server_start build/bin/ped-server "$db" "$data/server$i.out" "$data/server$i.log" ||
    { echo "cluster: server $i did not start; see $data/server$i.log" >&2; exit 1; }
  pids+=("$server")
  backends+="  server s$i 127.0.0.1:$port check inter 2s"$'\n'
  echo "ped-server $i em 127.0.0.1:$port (log: $data/server$i.log)"
done
# each request balanced on its own: a session made on one server holds on all
cat > "$data/haproxy.cfg" <<CFG
global
  maxconn 4096
defaults
  mode http
  timeout connect 5s
  timeout client 120s
  timeout server 120s
frontend ped
  bind 127.0.0.1:$lbport
  default_backend servers
backend servers
  balance roundrobin
  option httpchk GET /health
$backends
CFG
haproxy -db -f "$data/haproxy.cfg" &
pids+=("$!")
for _ in $(seq 1 50); do
  curl -fs "http://127.0.0.1:$lbport/health" > /dev/null && break
  sleep 0.2
done
curl -fs "http://127.0.0.1:$lbport/health" > /dev/null || { echo "cluster: haproxy does not answer" >&2; exit 1; }
echo
echo "Servidor (haproxy): 127.0.0.1:$lbport   Banco: $db"
echo "Operadores (senha e o que cada um vê):"
cat "$data/operators.txt"
echo "Ctrl+C encerra os servidores."
wait
