#!/bin/sh
# Peak memory of the TallyWidget program answering one timeline request for a record in a 3-hour focus
# phase with a break queued after it. Usage: bench/widget/pico_de_memoria.sh [build folder]
set -eu
build=${1:-build/default}
programa="$build/Tallyhop.app/Contents/PlugIns/TallyWidget.appex/Contents/MacOS/TallyWidget"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
grupo="$home/group/Z7W3Q9K2R5.com.tallyhop"
mkdir -p "$grupo"
agora=$(date +%s%3N)
fim=$((agora + 3 * 3600000))
printf '{"idioma":"pt","atualizado":%s,"focoFase":"foco","focoInicio":%s,"focoFim":%s,"focoProx":"pausa","focoProxFim":%s,"ciclo":1,"ciclos":4,"hojeMin":25}' \
  $((agora - 60000)) $((agora - 600000)) $fim $((fim + 900000)) > "$grupo/widget.json"
TALLYHOP_HOME="$home" /usr/bin/time -v "$programa" timeline --family medium 2> "$home/time.txt" > "$home/out.json"
entradas=$(grep -o '"date"' "$home/out.json" | wc -l)
echo "entries: $entradas"
grep -E "Maximum resident set size|Elapsed \(wall clock\)" "$home/time.txt"
