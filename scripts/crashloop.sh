#!/usr/bin/env bash
# Crash safety: ped-server is killed with SIGKILL at a random moment of one of
# three large writes, taken in turn: a salesman's percentage written on every
# item of a 1,000-item order (SetVendedor), the regeneration of that kind of
# order's cancelled commission (SetCancelaComissaoPed), and a recalculation
# over every delivery date (SetBuscaComissao). After each kill the server is
# started again and must answer /health; the database must pass its own check
# (SQLite: PRAGMA integrity_check; Firebird: gfix -v -full); the write must be
# there whole or not at all, and whole whenever it had been acknowledged.
# Usage: crashloop.sh [ITERATIONS] [sqlite|firebird]   (defaults 300, sqlite)
set -euo pipefail
iterations=${1:-300}
dialect=${2:-sqlite}
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
[ -x build/bin/ped-server ] || { echo "crashloop: build first (scripts/demo.sh builds build/)" >&2; exit 1; }
command -v sqlite3 > /dev/null && command -v curl > /dev/null || bash scripts/setup.sh
work=$(mktemp -d)
# its own copy of the programs, so that a build meanwhile does not disturb it
mkdir -p "$work/bin" "$work/lib"
cp build/bin/ped-server build/bin/ped-dbgen "$work/bin/"
cp -P build/lib/*.so* "$work/lib/"
export LD_LIBRARY_PATH="$work/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
cleanup() {
  kill -9 $(jobs -p) 2>/dev/null || true
  [ "$dialect" = firebird ] && fbsql "DROP DATABASE" > /dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

case "$dialect" in
sqlite)
  size=${PED_CRASH_SIZE:-10000}
  dburl="sqlite:$work/crash.db"
  one=""
  sql() { sqlite3 "$work/crash.db" "$1"; }
  dbcheck() { [ "$(sqlite3 "$work/crash.db" "PRAGMA integrity_check")" = ok ]; }
  ;;
firebird)
  size=${PED_CRASH_SIZE:-3000}
  fb=$(bash scripts/firebird.sh)
  fbuser=$(echo "$fb" | sed -n 's|^firebird://\([^:]*\):.*|\1|p')
  fbpass=$(echo "$fb" | sed -n 's|^firebird://[^:]*:\([^@]*\)@.*|\1|p')
  fbpath="$(echo "$fb" | sed -n 's|^firebird://[^@]*@127.0.0.1\(.*\)|\1|p')/crash_$$.fdb"
  fbsql() { printf 'SET HEADING OFF;\n%s;\nCOMMIT;\n' "$1" | isql-fb -q -user "$fbuser" -password "$fbpass" "127.0.0.1:$fbpath"; }
  echo "CREATE DATABASE '127.0.0.1:$fbpath' USER '$fbuser' PASSWORD '$fbpass' DEFAULT CHARACTER SET UTF8;" |
    isql-fb -q > /dev/null
  dburl="firebird://$fbuser:$fbpass@127.0.0.1$fbpath"
  one=" FROM RDB\$DATABASE"
  sql() { fbsql "$1" | awk 'NF { $1 = $1; print }'; }
  dbcheck() {
    local out
    out=$(gfix -v -full -user "$fbuser" -password "$fbpass" "127.0.0.1:$fbpath" 2>&1) && [ -z "$out" ] ||
      { echo "gfix: $out" >&2; return 1; }
  }
  ;;
*) echo "usage: crashloop.sh [ITERATIONS] [sqlite|firebird]" >&2; exit 2 ;;
esac

echo "crashloop: generating $size orders ($dialect)"
"$work/bin/ped-dbgen" --db "$dburl" --size "$size" --seed 3 > "$work/operators.txt"
password=$(sed -n 's/^operator ADM password \([^ ]*\) .*/\1/p' "$work/operators.txt")

# Two orders of a branch that changes by line, without payables, all items
# open; each gets 1,000 more items like its first one.
open_orders="SELECT P.CDFILIAL || '/' || P.NRPEDIDO AS K FROM PEDIDO P JOIN PAREXPEDICAO X ON X.CDFILIAL = P.CDFILIAL
  WHERE X.IDCOMISPERIODO = 'N' AND NOT EXISTS (SELECT 1 FROM CONTAPAGA C WHERE C.CDFILIAL = P.CDFILIAL AND C.NRPEDIDO = P.NRPEDIDO)
  AND NOT EXISTS (SELECT 1 FROM ITEMPEDIDO I WHERE I.CDFILIAL = P.CDFILIAL AND I.NRPEDIDO = P.NRPEDIDO AND I.IDSITITEMPED NOT IN ('1', '2', '3'))"
first=$(sql "SELECT MIN(K) FROM ($open_orders) T")
second=$(sql "SELECT MIN(K) FROM ($open_orders) T WHERE K > '$first'")
salesman0=$(sql "SELECT MIN(CDVENDEDOR) FROM VENDEDOR WHERE IDGERACOMISVEND = 'S'")
salesman1=$(sql "SELECT MIN(CDVENDEDOR) FROM VENDEDOR WHERE IDGERACOMISVEND = 'S' AND CDVENDEDOR > '$salesman0'")
digits="(SELECT 0 AS I$one UNION ALL SELECT 1$one UNION ALL SELECT 2$one UNION ALL SELECT 3$one UNION ALL SELECT 4$one
  UNION ALL SELECT 5$one UNION ALL SELECT 6$one UNION ALL SELECT 7$one UNION ALL SELECT 8$one UNION ALL SELECT 9$one)"
widen() { # branch order
  sql "INSERT INTO ITEMPEDIDO (CDFILIAL, NRPEDIDO, NRITEMPED, CDPRODUTO, QTITEMPED, VRPREUNITPED, IDSITITEMPED, QTEXPITEMPED,
         VRPREUNIT, CDFATPRECO, QTITEMPED2, SGFATPRECO, CDPRODESTO, DTENTITPED, IDITPEDDIFER, VRPESOITPED, SGUNIDPAI)
       SELECT T.CDFILIAL, T.NRPEDIDO, 'B' || (D1.I * 100 + D2.I * 10 + D3.I), T.CDPRODUTO, T.QTITEMPED, T.VRPREUNITPED, '1',
         T.QTEXPITEMPED, T.VRPREUNIT, T.CDFATPRECO, T.QTITEMPED2, T.SGFATPRECO, T.CDPRODESTO, T.DTENTITPED, T.IDITPEDDIFER,
         T.VRPESOITPED, T.SGUNIDPAI
       FROM ITEMPEDIDO T, $digits D1, $digits D2, $digits D3
       WHERE T.CDFILIAL = '$1' AND T.NRPEDIDO = '$2'
         AND T.NRITEMPED = (SELECT MIN(NRITEMPED) FROM ITEMPEDIDO WHERE CDFILIAL = '$1' AND NRPEDIDO = '$2')"
  sql "DELETE FROM COMISITEMPED WHERE CDFILIAL = '$1' AND NRPEDIDO = '$2'"
  sql "INSERT INTO COMISITEMPED (CDFILIAL, NRPEDIDO, NRITEMPED, CDVENDEDOR, VRPECOMITPED)
       SELECT CDFILIAL, NRPEDIDO, NRITEMPED, '$salesman0', 0.37 FROM ITEMPEDIDO WHERE CDFILIAL = '$1' AND NRPEDIDO = '$2'"
}
ab=${first%/*} ao=${first#*/} bb=${second%/*} bo=${second#*/}
widen "$ab" "$ao"
widen "$bb" "$bo"
sql "INSERT INTO COMISITEMPED (CDFILIAL, NRPEDIDO, NRITEMPED, CDVENDEDOR, VRPECOMITPED)
     SELECT CDFILIAL, NRPEDIDO, NRITEMPED, '$salesman1', 1.11 FROM ITEMPEDIDO WHERE CDFILIAL = '$ab' AND NRPEDIDO = '$ao'"
aitem=$(sql "SELECT MIN(NRITEMPED) FROM ITEMPEDIDO WHERE CDFILIAL = '$ab' AND NRPEDIDO = '$ao'")
aitems=$(sql "SELECT COUNT(*) FROM ITEMPEDIDO WHERE CDFILIAL = '$ab' AND NRPEDIDO = '$ao'")
from=$(sql "SELECT CAST(MIN(DTENTPED) AS INTEGER) FROM PEDIDO")
to=$(sql "SELECT CAST(MAX(DTENTPED) AS INTEGER) FROM PEDIDO")
not_ab="NOT ((CI.CDFILIAL = '$ab' AND CI.NRPEDIDO = '$ao') OR (CI.CDFILIAL = '$bb' AND CI.NRPEDIDO = '$bo'))"
# the lines a recalculation over every date rewrites (orders A and B aside)
eligible="FROM COMISITEMPED CI JOIN ITEMPEDIDO I ON I.CDFILIAL = CI.CDFILIAL AND I.NRPEDIDO = CI.NRPEDIDO AND I.NRITEMPED = CI.NRITEMPED
  JOIN PEDIDO P ON P.CDFILIAL = CI.CDFILIAL AND P.NRPEDIDO = CI.NRPEDIDO
  WHERE $not_ab AND I.IDSITITEMPED NOT IN ('4', '5', '6', '7') AND P.DTENTPED IS NOT NULL
  AND COALESCE(P.IDCANCCOMISPED, 'N') <> 'S'
  AND NOT EXISTS (SELECT 1 FROM CONTAPAGA C WHERE C.CDFILIAL = P.CDFILIAL AND C.NRPEDIDO = P.NRPEDIDO)"
echo "crashloop: orders $first and $second have $aitems items each"

source scripts/ped-server.sh
start_server() {
  ped_server_start "$work/bin/ped-server" "$dburl" "$work/out" "$work/err" --log-level error ||
    { echo "crashloop: the server did not start" >&2; cat "$work/err" >&2; exit 1; }
}
stop_server() { kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; }
login() {
  curl -s -X POST "http://127.0.0.1:$port/session" -H 'Content-Type: application/json' \
    -d "{\"operator\":\"ADM\",\"password\":\"$password\"}" | sed -n 's/.*"token":"\([^"]*\)".*/\1/p'
}
lines_json() { # branch order item salesman percentage
  echo "[\"$1\",\"$2\",\"$3\",\"$4\",\"\",$5]"
}
fields='[{"name":"CDFILIAL","type":"string","size":4},{"name":"NRPEDIDO","type":"string","size":10},{"name":"NRITEMPED","type":"string","size":10},{"name":"CDVENDEDOR","type":"string","size":4},{"name":"NMFANVEN","type":"string","size":50},{"name":"VRPECOMITPED","type":"float"}]'

# Each operation: prepare (server stopped) sets the state it starts from and
# the request body; verdict (server stopped) prints whole, none or broken.
prepare_every() {
  p=$(sql "SELECT MIN(VRPECOMITPED) FROM COMISITEMPED WHERE CDFILIAL = '$ab' AND NRPEDIDO = '$ao' AND CDVENDEDOR = '$salesman1'")
  if [ "$(sql "SELECT COUNT(*) FROM COMISITEMPED WHERE CDFILIAL = '$ab' AND NRPEDIDO = '$ao' AND CDVENDEDOR = '$salesman1' AND ABS(VRPECOMITPED - 1.11) < 0.001")" != 0 ]; then
    next=2.22
  else
    next=1.11
  fi
  body="{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"SetVendedor\",\"params\":[{\"fields\":$fields,\"changes\":[{\"op\":\"modify\",\"old\":$(lines_json "$ab" "$ao" "$aitem" "$salesman1" "$p"),\"new\":$(lines_json "$ab" "$ao" "$aitem" "$salesman1" "$next")}]},\"ADM\",true,\"1\"]}"
}
verdict_every() {
  local counts
  counts=$(sql "SELECT COUNT(*), SUM(CASE WHEN CAST(VRPECOMITPED * 100 + 0.5 AS INTEGER) = CAST($next * 100 + 0.5 AS INTEGER) THEN 1 ELSE 0 END),
    COUNT(DISTINCT VRPECOMITPED) FROM COMISITEMPED WHERE CDFILIAL = '$ab' AND NRPEDIDO = '$ao' AND CDVENDEDOR = '$salesman1'" | tr -s ' |' '  ')
  set -- $counts
  if [ "$1" != "$aitems" ] || [ "$3" != 1 ]; then echo broken; elif [ "$2" = "$aitems" ]; then echo whole; else echo none; fi
}
prepare_cancel() {
  sql "UPDATE COMISITEMPED SET VRPECOMITPED = 0.37 WHERE CDFILIAL = '$bb' AND NRPEDIDO = '$bo'"
  sql "UPDATE PEDIDO SET IDCANCCOMISPED = 'S', DSMOTCANCCOMISPED = 'x' WHERE CDFILIAL = '$bb' AND NRPEDIDO = '$bo'"
  body="{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"SetCancelaComissaoPed\",\"params\":[\"$bo\",\"$bb\",\"N\"]}"
}
verdict_cancel() {
  local flag unchanged
  flag=$(sql "SELECT IDCANCCOMISPED FROM PEDIDO WHERE CDFILIAL = '$bb' AND NRPEDIDO = '$bo'")
  unchanged=$(sql "SELECT COUNT(*) FROM COMISITEMPED WHERE CDFILIAL = '$bb' AND NRPEDIDO = '$bo' AND VRPECOMITPED = 0.37")
  total=$(sql "SELECT COUNT(*) FROM COMISITEMPED WHERE CDFILIAL = '$bb' AND NRPEDIDO = '$bo'")
  if [ "$flag" = N ] && [ "$unchanged" = 0 ]; then echo whole
  elif [ "$flag" = S ] && [ "$unchanged" = "$total" ]; then echo none
  else echo broken; fi
}
prepare_recalc() {
  sql "UPDATE COMISITEMPED SET VRPECOMITPED = 0.37 WHERE NOT ((CDFILIAL = '$ab' AND NRPEDIDO = '$ao') OR (CDFILIAL = '$bb' AND NRPEDIDO = '$bo'))"
  expected=$(sql "SELECT COUNT(*) $eligible AND CI.VRPECOMITPED = 0.37")
  audit_before=$(sql "SELECT COUNT(*) FROM HISTCOMISSAO WHERE IDACAO = 'R'")
  body="{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"SetBuscaComissao\",\"params\":[$from,$to]}"
}
verdict_recalc() {
  local left audit
  left=$(sql "SELECT COUNT(*) $eligible AND CI.VRPECOMITPED = 0.37")
  audit=$(($(sql "SELECT COUNT(*) FROM HISTCOMISSAO WHERE IDACAO = 'R'") - audit_before))
  if [ "$left" = 0 ] && [ "$audit" -ge "$expected" ]; then echo whole
  elif [ "$left" = "$expected" ] && [ "$audit" = 0 ]; then echo none
  else echo "broken ($left of $expected lines left, $audit audit rows)"; fi
}

call() { # body -> answer file; in the background when asked
  curl -s -m 60 -X POST "http://127.0.0.1:$port/rpc/Ped03600.rdmComissaoVend" -H "Authorization: Bearer $token" \
    -H 'Content-Type: application/json' -d "$body" > "$work/answer" 2>/dev/null
}

# Each write once, uninterrupted: it works, and how long it takes.
declare -A took
for op in every cancel recalc; do
  prepare_$op
  start_server
  token=$(login)
  t0=$(date +%s%N)
  call
  took[$op]=$((($(date +%s%N) - t0) / 1000000))
  stop_server
  grep -q '"result"' "$work/answer" || { echo "crashloop: $op failed: $(cat "$work/answer")" >&2; exit 1; }
  [ "$(verdict_$op)" = whole ] || { echo "crashloop: $op did not write what it should: $(verdict_$op)" >&2; exit 1; }
  echo "crashloop: $op takes ${took[$op]} ms"
done

declare -A whole none acked
bad=0
ops=(every cancel recalc)
for i in $(seq 1 "$iterations"); do
  op=${ops[$((i % 3))]}
  prepare_$op
  start_server
  token=$(login)
  call &
  caller=$!
  # kill anywhere from the call's start to well after its end
  window=$((took[$op] * 3 / 2 + 50))
  delay=$(((RANDOM * 32768 + RANDOM) % window))
  sleep "$((delay / 1000)).$(printf '%03d' $((delay % 1000)))"
  kill -9 "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  wait "$caller" 2>/dev/null || true
  ok=0; grep -q '"result"' "$work/answer" && ok=1
  # after a restart the database opens, recovers and answers
  start_server
  curl -s "http://127.0.0.1:$port/health" | grep -q '"ok"' || { echo "iteration $i: no health after restart" >&2; bad=$((bad + 1)); }
  stop_server
  if ! dbcheck; then
    echo "iteration $i ($op): the database check failed" >&2; bad=$((bad + 1)); continue
  fi
  v=$(verdict_$op)
  case "$v" in
  whole) whole[$op]=$((${whole[$op]:-0} + 1)); [ $ok = 1 ] && acked[$op]=$((${acked[$op]:-0} + 1)) ;;
  none)
    if [ $ok = 1 ]; then echo "iteration $i ($op): acknowledged but not there" >&2; bad=$((bad + 1))
    else none[$op]=$((${none[$op]:-0} + 1)); fi ;;
  *) echo "iteration $i ($op): $v" >&2; bad=$((bad + 1)) ;;
  esac
done
for op in "${ops[@]}"; do
  echo "crashloop: $op: ${whole[$op]:-0} whole (${acked[$op]:-0} acknowledged), ${none[$op]:-0} not applied"
done
echo "crashloop: $iterations kills on $dialect, $bad broken"
[ "$bad" = 0 ]
