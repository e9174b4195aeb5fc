#!/usr/bin/env bash
# Fails when a driver file includes a header it must not: one of a later layer
# of its own driver, or anything of the other driver, host/, tools/ or tests/.
# The layers and their order come from cmake/driver_layers.txt.
#   check_layers.sh [ROOT]   ROOT defaults to this checkout
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
layers_file="$root/cmake/driver_layers.txt"
[ -f "$layers_file" ] || { echo "check_layers: no $layers_file"; exit 2; }

status=0
while IFS= read -r line; do
  driver=${line%%:*}
  read -r -a layers <<< "${line#*:}"
  declare -A rank=()
  for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done
  for i in "${!layers[@]}"; do
    layer=${layers[$i]}
    [ -d "$root/$layer" ] || continue
    while IFS= read -r hit; do
      file=${hit%%:*}
      rest=${hit#*:}
      number=${rest%%:*}
      target=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<< "${rest#*:}")
      top=${target%%/*}
      [ "$top" = "$target" ] && continue  # a header beside the file
      if [ -n "${rank[$top]+x}" ]; then
        [ "${rank[$top]}" -le "$i" ] && continue
        why="$top/ is a later layer than $layer/"
      elif [ -d "$root/$top" ]; then
        why="$top/ is not a layer of $driver"
      else
        continue  # not a folder of this tree
      fi
      echo "${file#"$root"/}:$number: includes $target: $why"
      status=1
    done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root/$layer" || true)
  done
  unset rank
done < <(grep -E '^[a-z_]+:' "$layers_file")

[ $status -eq 0 ] && echo "check_layers: every driver include points at its own or a lower layer"
exit $status
