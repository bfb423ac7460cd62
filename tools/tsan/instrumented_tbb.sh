#!/usr/bin/env bash
# Builds the installed oneTBB release once more, from Debian's source, under
# ThreadSanitizer, and installs it in $1. The packaged library is not
# instrumented: TSan would not see the synchronisation between a task's
# spawn, its run and the wait for it, and would report every hand-off through
# the pool as a race in the code around it.
set -euo pipefail
dest=$(realpath -m "$1")
[ -f "$dest/lib/cmake/TBB/TBBConfig.cmake" ] && exit 0
version=$(dpkg-query -W -f='${Version}' libtbb-dev)
work=$dest.work
rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts"
# A source list made from the system's own package lists, read by these apt
# calls only: the system's configuration is left as it is.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$work/apt/parts/source.sources"
fi
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$work/apt/parts/source.list"
fi
apt=(apt-get -qq -o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$work/apt/parts"
     -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache")
"${apt[@]}" update
(cd "$work" && "${apt[@]}" source "onetbb=$version" >/dev/null 2>&1)
src=$(find "$work" -maxdepth 1 -type d -name 'onetbb-*' | head -1)
"${CMAKE:-cmake}" -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_POLICY_VERSION_MINIMUM=3.5 -DTBB_SANITIZE=thread -DTBB_TEST=OFF -DTBB_EXAMPLES=OFF -DTBBMALLOC_BUILD=OFF -DTBB_STRICT=OFF \
  -DCMAKE_INSTALL_PREFIX="$dest" >/dev/null
"${CMAKE:-cmake}" --build "$work/build" -j "${JOBS:-2}"
"${CMAKE:-cmake}" --install "$work/build" >/dev/null
rm -rf "$work"
