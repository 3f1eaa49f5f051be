# The Debian packages: cpack builds both without a warning, lintian finds no error, and their fields
# are right; then (as root only) they are installed with apt-get, the programs run from PATH on the
# installed example, a host builds against the -dev package, and both are purged again.
#   bash packages.sh <build dir> <source dir> <expected version, e.g. 1.0.0-1>
source "$(dirname "$0")/lib.bash" "$@"
version=${3:?usage: bash packages.sh <build dir> <source dir> <version>}
arch=$(dpkg --print-architecture)
runtime=ymap-ietf-nacm
dev=ymap-ietf-nacm-dev

# ---- build and check the packages
cpack -G DEB -B "$work/packages" --config "$build/CPackConfig.cmake" >"$work/cpack.out" 2>&1 ||
    { cat "$work/cpack.out" >&2; fail "cpack -G DEB failed"; }
if grep -viE '^CPack(Deb)?: ' "$work/cpack.out" | grep -q .; then
    cat "$work/cpack.out" >&2
    fail "cpack printed more than its progress (above)"
fi
runtime_deb=$work/packages/${runtime}_${version}_$arch.deb
dev_deb=$work/packages/${dev}_${version}_$arch.deb
[ -f "$runtime_deb" ] && [ -f "$dev_deb" ] || fail "packages not made: $(ls "$work/packages")"

# lintian leaves its scratch files behind in TMPDIR: they go with the work folder.
TMPDIR="$work" lintian --fail-on error --tag-display-limit 0 "$runtime_deb" "$dev_deb" >"$work/lintian.out" 2>&1
rc=$?
cat "$work/lintian.out"
[ $rc -eq 0 ] || fail "lintian finds errors (exit $rc)"
grep -q '^E: ' "$work/lintian.out" && fail "lintian reports errors"
# The one warning expected: CPack's maintainer scripts call ldconfig for a library in /usr/lib, and the
# package declares the ldconfig trigger too (lintian's error without it), so the call is redundant.
if grep '^W: ' "$work/lintian.out" | grep -v "^W: $runtime: maintscript-calls-ldconfig \[post\(inst\|rm\)\]$" | grep -q .; then
    fail "lintian warns about more than the ldconfig calls (above)"
fi

field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$runtime_deb" Version)" = "$version" ] || fail "runtime version $(field "$runtime_deb" Version), not $version"
[ "$(field "$dev_deb" Version)" = "$version" ] || fail "-dev version $(field "$dev_deb" Version), not $version"
[[ ", $(field "$runtime_deb" Depends)" == *", libxml2 ("* ]] || fail "runtime does not depend on libxml2: $(field "$runtime_deb" Depends)"
[ "$(field "$dev_deb" Depends)" = "$runtime (= $version)" ] || fail "-dev depends on: $(field "$dev_deb" Depends)"
files() { dpkg-deb -c "$1" | awk '{ print $6 }'; }
files "$runtime_deb" | grep -qE "^\./usr/include/|^\./usr/lib/$multiarch/[^/]*\.so$" && fail "development files in the runtime package"
files "$dev_deb" | grep -qE "^\./usr/(bin|share/yang)/|\.so\.[0-9]" && fail "runtime files in the -dev package"

# ---- install, use, purge (root only; never over packages installed by someone else)
if [ "$(id -u)" -ne 0 ]; then
    echo "SKIP: installing the packages needs root (apt-get install); built and checked them only"
    exit 77
fi
if dpkg-query -W -f '${Status}\n' "$runtime" "$dev" 2>/dev/null | grep -q installed; then
    echo "SKIP: $runtime or $dev is installed on this machine already; the test leaves it alone"
    exit 77
fi
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 "$@"; }
purge() {
    if dpkg-query -W -f '${Status}\n' "$runtime" "$dev" 2>/dev/null | grep -q installed; then
        apt_get purge "$runtime" "$dev" >"$work/purge.out" 2>&1 || { cat "$work/purge.out" >&2; return 1; }
    fi
}
trap 'purge; cleanup' EXIT
apt_get install "$runtime_deb" "$dev_deb" >"$work/apt.out" 2>&1 || { cat "$work/apt.out" >&2; fail "apt-get install failed"; }

path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
[ "$(env -i PATH=$path sh -c 'command -v ymap-nacm')" = /usr/bin/ymap-nacm ] || fail "ymap-nacm is not on PATH"
quiet_ok "ymap-nacm --version from PATH" env -i PATH=$path ymap-nacm --version
printf 'ymap-nacm %s\nplug-in: /usr/lib/%s/ymap/plugins/libymap_ietf_nacm.so\n' "${version%-*}" "$multiarch" >"$work/expected"
diff -u "$work/expected" "$work/out" >&2 || fail "ymap-nacm --version"
translates_examples "installed packages" /usr/bin /usr/share/doc/$runtime/examples PATH=$path
[ "$(man -w ymap-nacm)" = /usr/share/man/man1/ymap-nacm.1.gz ] || fail "man ymap-nacm finds $(man -w ymap-nacm)"

quiet_ok "configure the consumer against /usr" env -u CMAKE_PREFIX_PATH cmake -S /usr/share/doc/$dev/examples/consumer \
    -B "$work/consumer"
cmake --build "$work/consumer" >"$work/build.out" 2>&1 || { cat "$work/build.out" >&2; fail "the consumer does not build"; }
quiet_ok "the consumer" env -i "$work/consumer/ymap-consumer" /usr/share/doc/$runtime/examples/ietf-policy.xml
[ -s "$work/out" ] || fail "the consumer printed nothing"
[ "$(pkg-config --modversion ymap-ietf-nacm)" = "${version%-*}" ] || fail "pkg-config --modversion ymap-ietf-nacm"

purge || fail "apt-get purge failed"
dpkg-query -W -f '${Status}\n' "$runtime" "$dev" 2>/dev/null | grep -q . && fail "packages left behind after the purge"
[ ! -e /usr/bin/ymap-nacm ] && [ ! -e /usr/lib/$multiarch/ymap ] || fail "files left behind after the purge"
echo "packages: built, lintian clean of errors, installed, used from PATH, purged"
