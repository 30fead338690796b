#!/usr/bin/env bash
# Builds CAF's core and network libraries with ThreadSanitizer, from the
# source of the very package the machine has installed (libcaf-dev), and
# prints the folder whose lib/ holds them. The ThreadSanitizer tree links
# these instead of Debian's, so that the sanitizer sees every hand-over of a
# message between threads inside CAF, and with it every actor handler.
#
# The build is kept outside the clone, in $TRIVOND_CACHE (default
# ${XDG_CACHE_HOME:-~/.cache}/trivond), under a name made of the version,
# the compiler and the flags: a machine builds it once. It is built in a
# temporary folder and moved into place when complete, under a lock, so an
# interrupted or concurrent run never leaves half a library behind.
#
# The source comes through apt-get from the Debian archive, with a source list
# and package lists of its own (the machine's apt configuration is not
# touched), and is checked against the archive's checksum. The headers the
# programs compile against stay the installed ones: the build stops unless
# the source's headers are the installed headers byte for byte, so the
# libraries are the same code as Debian's, only instrumented.
set -euo pipefail

say() { echo "caf-tsan: $*" >&2; }
die() { say "$*"; exit 1; }

package=actor-framework
version="$(dpkg-query -W -f='${source:Version}' libcaf-dev 2>/dev/null)" ||
  die "libcaf-dev is not installed"
upstream="${version%-*}"
tarball="${package}_${upstream}.orig.tar.gz"
[[ "$upstream" == 0.17.* ]] || die "expected CAF 0.17.x, found $upstream"

flags="-std=c++11 -fsanitize=thread -fno-omit-frame-pointer"
optimise="-O1 -g1"
compiler="$(c++ --version | head -n 1)"
key="$(printf '%s\n' "$version" "$compiler" "$flags" "$optimise" | sha256sum | cut -c1-12)"
cache="${TRIVOND_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/trivond}"
dest="$cache/caf-$upstream-tsan-$key"

if [ -f "$dest/complete" ]; then
  echo "$dest"
  exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/caf-tsan.lock"
flock 9
if [ -f "$dest/complete" ]; then
  echo "$dest"
  exit 0
fi

work="$(mktemp -d "$cache/caf-tsan.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# --- The source --------------------------------------------------------------
source_tarball="$cache/$tarball"
if [ ! -f "$source_tarball" ]; then
  say "fetching the source of $package $version"
  apt_dir="$work/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/parts" "$apt_dir/cache/archives/partial" "$apt_dir/download"
  . /etc/os-release
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
    "http://deb.debian.org/debian $VERSION_CODENAME main" >"$apt_dir/sources.list"
  apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=root"
    -qq
  )
  apt-get "${apt_options[@]}" update >&2
  # The Debian patch tarball is not always served; only the original
  # tarball is needed, and apt-get checks what it fetches against the
  # archive's signed index.
  (cd "$apt_dir/download" &&
    apt-get "${apt_options[@]}" source --download-only "$package=$version" >&2) || true
  [ -f "$apt_dir/download/$tarball" ] || die "could not fetch $tarball"
  expected="$(sed -n '/^Checksums-Sha256:/,/^[^ ]/p' "$apt_dir/download/${package}_${version}.dsc" |
    awk -v f="$tarball" '$3 == f { print $1 }')"
  actual="$(sha256sum "$apt_dir/download/$tarball" | cut -d' ' -f1)"
  [ -n "$expected" ] && [ "$expected" = "$actual" ] || die "$tarball does not match its checksum"
  mv "$apt_dir/download/$tarball" "$source_tarball"
fi

say "building CAF $upstream with ThreadSanitizer into $dest (once per machine)"
tar -xzf "$source_tarball" -C "$work"
src="$work/$package-$upstream"

# Debian's one change to the headers: receive_buffer.hpp includes <limits>.
sed -i 's|^#include <cstring>$|#include <cstring>\n#include <limits>|' \
  "$src/libcaf_io/caf/io/network/receive_buffer.hpp"
for part in libcaf_core libcaf_io; do
  (cd "$src/$part" && find caf -name '*.hpp') | while read -r header; do
    cmp -s "$src/$part/$header" "/usr/include/$header" ||
      die "$header of the source differs from the installed one"
  done
done

cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_CXX_FLAGS_RELEASE="$optimise" \
  -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  -DCAF_NO_EXAMPLES=yes -DCAF_NO_UNIT_TESTS=yes -DCAF_NO_TOOLS=yes \
  -DCAF_NO_OPENCL=yes -DCAF_NO_OPENSSL=yes -DCAF_NO_PYTHON=yes \
  -DCAF_NO_SUMMARY=yes >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; die "configuring CAF failed"; }
cmp -s "$work/build/libcaf_core/caf/detail/build_config.hpp" \
  /usr/include/caf/detail/build_config.hpp ||
  die "CAF's build configuration differs from the installed one"
cmake --build "$work/build" -j"$(nproc)" --target libcaf_core_shared libcaf_io_shared \
  >"$work/build.log" 2>&1 ||
  { tail -n 50 "$work/build.log" >&2; die "building CAF failed"; }

mkdir -p "$work/out/lib"
cp -a "$work/build/lib/"libcaf_core.so* "$work/build/lib/"libcaf_io.so* "$work/out/lib/"
touch "$work/out/complete"
rm -rf "$dest"
mv "$work/out" "$dest"
say "done"
echo "$dest"
