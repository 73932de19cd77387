#!/bin/sh
# Peak memory of the TallyWidget program answering one timeline request (target: under 15 MB), for a record
# in a 3-hour focus phase with a break queued after it, and for a running 25-minute focus phase as the page
# writes it, short break queued. Usage: bench/widget/pico_de_memoria.sh [build folder]
set -eu
build=${1:-build/default}
programa="$build/Tallyhop.app/Contents/PlugIns/TallyWidget.appex/Contents/MacOS/TallyWidget"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
grupo="$home/group/Z7W3Q9K2R5.com.tallyhop"
mkdir -p "$grupo"
medir() {
  printf '%s' "$2" > "$grupo/widget.json"
  TALLYHOP_HOME="$home" /usr/bin/time -v "$programa" timeline --family medium 2> "$home/time.txt" > "$home/out.json"
  entradas=$(grep -o '"date"' "$home/out.json" | wc -l)
  echo "$1: entries: $entradas"
  grep -E "Maximum resident set size|Elapsed \(wall clock\)" "$home/time.txt"
}
agora=$(date +%s%3N)
fim=$((agora + 3 * 3600000))
medir "3-hour focus" "$(printf '{"idioma":"pt","atualizado":%s,"focoFase":"foco","focoInicio":%s,"focoFim":%s,"focoProx":"pausa","focoProxFim":%s,"ciclo":1,"ciclos":4,"hojeMin":25}' \
  $((agora - 60000)) $((agora - 600000)) $fim $((fim + 900000)))"
fim=$((agora + 20 * 60000))
medir "running focus" "$(printf '{"idioma":"pt","atualizado":%s,"focoFase":"foco","focoInicio":%s,"focoFim":%s,"focoPausado":false,"focoResto":1200,"focoProx":"curta","focoProxFim":%s,"ciclo":2,"ciclos":4,"pct":20,"hojeMin":50,"metaMin":120,"streak":3,"semConta":false}' \
  $((agora - 5000)) $((agora - 300000)) $fim $((fim + 300000)))"
