#!/usr/bin/env bash
# `cmake --install` from the builds the README names: the whole build (this
# one, all built), and a build of some programs only, as an older README
# had it ("--target hostrun keeprun tncsim"): a fresh build directory,
# configured, with only those programs in its bin/ (copied from this build,
# as building them would). Each installs what was built, the manual pages,
# the demo station and the two guides, and nothing fails for a program that
# was not built.
#
#   tests/install_test.sh SOURCE_DIR BUILD_DIR WORK_DIR
set -uo pipefail
source_dir=$1
build=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
failures=0

# The programs of the source tree: each one's manual page.
programs=()
for page in "$source_dir"/man/*.1; do programs+=("$(basename "$page" .1)"); done

# expect_installed NAME PREFIX PROGRAM...: exactly these programs in bin/, and
# everything else an installation holds.
expect_installed() {
  local name=$1 prefix=$2
  shift 2
  local have want
  have=$(cd "$prefix/bin" 2>/dev/null && ls | sort | tr '\n' ' ')
  want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  if [ "$have" != "$want" ]; then
    echo "FAIL $name: bin/ holds \"$have\", expected \"$want\""
    failures=$((failures + 1))
  fi
  for program in "$@"; do
    if ! "$prefix/bin/$program" --version >/dev/null 2>&1; then
      echo "FAIL $name: the installed $program does not answer --version"
      failures=$((failures + 1))
    fi
  done
  local file
  for file in share/man/man1/hostrun.1 share/man/man1/audiolink.1 share/station/demo/CONFIG34.DAT \
    share/station/demo/PLATFORM.INI share/station/demo/TEXT/HELP.TXT share/doc/station/README.md \
    share/doc/station/sysop.md; do
    if [ ! -s "$prefix/$file" ]; then
      echo "FAIL $name: $file is not installed"
      failures=$((failures + 1))
    fi
  done
  for program in "${programs[@]}"; do
    [ -s "$prefix/share/man/man1/$program.1" ] && continue
    echo "FAIL $name: the manual page of $program is not installed"
    failures=$((failures + 1))
  done
}

# install NAME BUILD_DIR: cmake --install into a prefix of its own.
install_from() {
  local name=$1 dir=$2
  if ! cmake --install "$dir" --prefix "$work/$name" >"$work/$name.log" 2>&1; then
    echo "FAIL $name: cmake --install failed"
    tail -n 5 "$work/$name.log"
    failures=$((failures + 1))
    return 1
  fi
}

# The whole build.
if install_from everything "$build"; then
  expect_installed everything "$work/everything" "${programs[@]}"
fi

# Some programs only.
some=(hostrun keeprun tncsim)
partial=$work/some-build
if ! cmake -S "$source_dir" -B "$partial" -DSTATION_TESTS=OFF -DSTATION_FUZZ=OFF \
  >"$work/some-build.log" 2>&1; then
  echo "FAIL some: the configuration failed"
  tail -n 5 "$work/some-build.log"
  failures=$((failures + 1))
else
  mkdir -p "$partial/bin"
  for program in "${some[@]}"; do cp "$build/bin/$program" "$partial/bin/"; done
  if install_from some "$partial"; then expect_installed some "$work/some" "${some[@]}"; fi
fi

[ "$failures" -eq 0 ] && echo "ok: installed from the whole build and from some programs"
[ "$failures" -eq 0 ]
