#!/usr/bin/env bash
# cmake --install puts the program, the libraries, the headers and the
# package config into a prefix; the installed kelvosync then runs on the
# installed libraries alone (none from the build tree), and a program built
# with find_package(KelvoSync) gets objects from the installed libraries
# through the component runtime.
# Arguments: BUILD_DIR BINDIR LIBDIR CONSUMER_SOURCE CXX WITH_QT
set -euo pipefail
build=$1 bindir=$2 libdir=$3 consumer=$4 cxx=$5 with_qt=$6

work=$(mktemp -d "${TMPDIR:-/tmp}/kv-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() {
  echo "install test: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log" >&2
  fail "cmake --install failed"
}

expected=("$bindir/kelvosync" "$libdir/libKelvoCore.so.1" "$libdir/libKelvoSync.so.1"
  "$libdir/libKvCncl.so.1" "$libdir/libKelvoPlatform.so.1"
  include/kelvo/CSyncEngine.h include/kelvo/platform/FileSystem.h
  include/kelvo/cancel/CancelSignal.h
  "$libdir/cmake/KelvoSync/KelvoSyncConfig.cmake"
  "$libdir/cmake/KelvoSync/KelvoSyncConfigVersion.cmake"
  "$libdir/cmake/KelvoSync/KelvoSyncTargets.cmake")
case "$with_qt" in
  ON | on | 1 | TRUE | true)
    expected+=("$libdir/libKelvoWidgets.so.1" "$libdir/kelvosync-gui.so"
      include/kelvo/dialogs/QtUserInterface.h include/kelvo/widgets/axStatusMsg.h)
    ;;
esac
for f in "${expected[@]}"; do
  [ -e "$prefix/$f" ] || fail "$f is not installed"
done
# Nothing installed is a test, a benchmark or a private header.
if find "$prefix" -name '*_test' -o -name '*bench*' -o -name 'PathProcs.h' | grep -q .; then
  fail "installed a test, benchmark or private header: $(find "$prefix" -name '*_test' -o -name '*bench*' -o -name 'PathProcs.h')"
fi

# Installed files name no folder of the build tree as a place to load from.
for f in "$prefix/$bindir/kelvosync" "$prefix/$libdir"/lib*.so.1; do
  if readelf -d "$f" | grep -E 'RPATH|RUNPATH' | grep -qF "$build"; then
    fail "$f still loads from the build tree: $(readelf -d "$f" | grep -E 'RPATH|RUNPATH')"
  fi
done

# The installed program resolves each of our libraries inside the prefix.
ldd "$prefix/$bindir/kelvosync" >"$work/ldd.txt"
installed_lib=$(realpath "$prefix/$libdir")
for lib in libKelvoCore.so.1 libKelvoPlatform.so.1 libKvCncl.so.1; do
  resolved=$(awk -v lib="$lib" '$1 == lib && $2 == "=>" { print $3 }' "$work/ldd.txt")
  [ -n "$resolved" ] && [ "$(dirname "$(realpath "$resolved")")" = "$installed_lib" ] ||
    fail "kelvosync does not load the installed $lib: $(cat "$work/ldd.txt")"
done

# ... and synchronizes with them.
mkdir -p "$work/a" "$work/b"
printf 'hello' >"$work/a/x.txt"
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
"$prefix/$bindir/kelvosync" sync "$work/a" "$work/b" -q >"$work/run.txt" 2>&1 ||
  fail "the installed kelvosync failed: $(cat "$work/run.txt")"
[ "$(cat "$work/b/x.txt" 2>/dev/null)" = hello ] || fail "the installed kelvosync did not copy x.txt"

# A program of someone else's, built against the package config, outside
# both the build tree and the prefix.
cmake -S "$consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release >"$work/consumer.log" 2>&1 &&
  cmake --build "$work/consumer" >>"$work/consumer.log" 2>&1 || {
  cat "$work/consumer.log" >&2
  fail "a program cannot be built with find_package(KelvoSync)"
}
"$work/consumer/consumer" >"$work/consumer.txt" 2>&1 ||
  fail "the consumer failed: $(cat "$work/consumer.txt")"
grep -q "/libKelvoSync.so" "$work/consumer.txt" ||
  fail "the component runtime did not load KelvoSync: $(cat "$work/consumer.txt")"
while read -r path; do
  case "$(realpath "$path")" in
    "$installed_lib"/*) ;;
    *) fail "the consumer mapped $path, which is not the installed one" ;;
  esac
done <"$work/consumer.txt"
echo "install test: $prefix held everything; kelvosync and a package consumer ran on it"
