#!/usr/bin/env bash
# Each optional part of the build left out with one notice when what it needs
# is missing, or when it is switched off, and the programs still configured:
# every case in a clean build directory, configured only (the normal builds
# compile everything), and one small target built where nothing optional is.
#
#   tests/build_options_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
source_dir=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
failures=0
passed=0

# pkg-config that finds everything installed but the packages named.
pkg_config_without() {
  local dir="$work/pc-without-$(echo "$@" | tr ' ' '-')"
  mkdir -p "$dir"
  local path
  IFS=: read -ra path <<<"$(pkg-config --variable pc_path pkg-config)"
  for d in "${path[@]}"; do
    [ -d "$d" ] || continue
    for pc in "$d"/*.pc; do
      [ -e "$pc" ] || continue
      local name
      name=$(basename "$pc" .pc)
      [[ " $* " == *" $name "* ]] && continue
      [ -e "$dir/$name.pc" ] || ln -s "$pc" "$dir/$name.pc"
    done
  done
  echo "$dir"
}

# case NAME "ENV=..." -- CMAKE_ARGS... : configures, then checks.
configure() {
  local name=$1 environment=$2
  shift 2
  local dir="$work/$name"
  if ! env $environment cmake -S "$source_dir" -B "$dir" "$@" >"$dir.log" 2>&1; then
    echo "FAIL $name: the configuration failed"
    tail -n 20 "$dir.log"
    failures=$((failures + 1))
    return 1
  fi
}

# expect NAME NOTICE COUNT: the notice appears exactly COUNT times.
expect_notice() {
  local name=$1 notice=$2 count=$3
  local seen
  seen=$(grep -c -F -- "$notice" "$work/$name.log")
  if [ "$seen" -ne "$count" ]; then
    echo "FAIL $name: \"$notice\" shown $seen times, expected $count"
    failures=$((failures + 1))
  fi
}

# expect_target NAME TARGET yes|no
expect_target() {
  local name=$1 target=$2 wanted=$3 have=no
  grep -q "^$target:" "$work/$name/Makefile" 2>/dev/null && have=yes
  if [ "$have" != "$wanted" ]; then
    echo "FAIL $name: target $target present: $have, expected $wanted"
    failures=$((failures + 1))
  fi
}

run_case() {
  local name=$1 environment=$2 tests=$3
  shift 3
  local notices=()
  while [ "$1" != -- ]; do notices+=("$1"); shift; done
  shift
  local before=$failures
  configure "$name" "$environment" "$@" || return
  for notice in "${notices[@]}"; do expect_notice "$name" "$notice" 1; done
  # No other part was left out.
  local left
  left=$(grep -c "left out" "$work/$name.log")
  if [ "$left" -ne "${#notices[@]}" ]; then
    echo "FAIL $name: $left parts left out, expected ${#notices[@]}:"
    grep "left out" "$work/$name.log"
    failures=$((failures + 1))
  fi
  for program in hostrun keeprun greetrun convrun tncsim; do expect_target "$name" "$program" yes; done
  expect_target "$name" station_tests "$tests"
  [ "$failures" -eq "$before" ] && { echo "ok   $name"; passed=$((passed + 1)); }
}

clang_notice="Fuzz targets left out: they need clang"
run_case everything "" yes "$clang_notice" -- 
run_case tests-off "" no "Tests left out: STATION_TESTS is OFF" "$clang_notice" -- -DSTATION_TESTS=OFF
run_case no-googletest "" no "Tests left out: GoogleTest not found" "$clang_notice" -- \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
run_case no-libvterm "PKG_CONFIG_LIBDIR=$(pkg_config_without vterm)" no \
  "Tests left out: libvterm not found" "$clang_notice" --
run_case no-sdl2 "PKG_CONFIG_LIBDIR=$(pkg_config_without sdl2)" yes \
  "The window and the sound left out: SDL2 not found" "$clang_notice" --
run_case sdl2-off "" yes "The window and the sound left out: STATION_WITH_SDL2 is OFF" \
  "$clang_notice" -- -DSTATION_WITH_SDL2=OFF
run_case fuzz-off "" yes "Fuzz targets left out: STATION_FUZZ is OFF" -- -DSTATION_FUZZ=OFF
run_case no-pkg-config "" no "Tests left out: libvterm not found" \
  "The window and the sound left out: SDL2 not found" "$clang_notice" -- \
  -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON
if command -v clang++ >/dev/null; then
  run_case clang-fuzz-off "CC=clang CXX=clang++" yes "Fuzz targets left out: STATION_FUZZ is OFF" -- \
    -DSTATION_FUZZ=OFF
fi

# The console font is required, not optional: without it the configuration
# stops and names the package.
dir="$work/no-font"
if cmake -S "$source_dir" -B "$dir" -DSTATION_FONT_DIR="$work/no-such-fonts" >"$dir.log" 2>&1; then
  echo "FAIL no-font: configured without the console font"
  failures=$((failures + 1))
elif ! tr -s ' \n' ' ' <"$dir.log" | grep -q "The console font is required to build: .*xfonts-shinonome"; then
  echo "FAIL no-font: the failure does not name the font's package"
  tail -n 20 "$dir.log"
  failures=$((failures + 1))
else
  echo "ok   no-font"
  passed=$((passed + 1))
fi

# With nothing optional, the generated build builds (a small target of it).
if ! cmake --build "$work/no-pkg-config" --target station_fontgen >"$work/build.log" 2>&1; then
  echo "FAIL no-pkg-config: station_fontgen does not build"
  tail -n 20 "$work/build.log"
  failures=$((failures + 1))
fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
