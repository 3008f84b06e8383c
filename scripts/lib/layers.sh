# Sourced by scripts/test: check_layers BUILD fails when a library of the door
# calls one above it. The order is the one docs/FILES.md gives.
layers=(platform serial session system screen dropfile door app)

check_layers() {
  local build=$1 i j bad=0 archive above
  for ((i = 0; i < ${#layers[@]}; i++)); do
    archive=$(find "$build/${layers[i]}" -maxdepth 1 -name "lib${layers[i]}.a")
    [ -n "$archive" ] || { echo "check_layers: no lib${layers[i]}.a under $build" >&2; return 1; }
    for ((j = i + 1; j < ${#layers[@]}; j++)); do
      above=$(find "$build/${layers[j]}" -maxdepth 1 -name "lib${layers[j]}.a")
      # Symbols the lower library needs that the higher one defines.
      local calls
      calls=$(comm -12 <(nm -u "$archive" | awk '{print $NF}' | sort -u) \
        <(nm --defined-only "$above" | awk '$2 ~ /^[TDBR]$/ {print $NF}' | sort -u))
      if [ -n "$calls" ]; then
        echo "${layers[i]} calls into ${layers[j]}:" >&2
        echo "$calls" | c++filt | sed 's/^/  /' >&2
        bad=1
      fi
    done
  done
  return $bad
}
