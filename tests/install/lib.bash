# Shared by the install tests: sourced as `source lib.bash <build dir> <source dir>`.  Gives a
# temporary work folder, the multiarch triplet (from dpkg, not from the build), and the checks.
set -uo pipefail

build=${1:?usage: bash script <build dir> <source dir>}
src=${2:?usage: bash script <build dir> <source dir>}
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
work=$(mktemp -d "${TMPDIR:-/tmp}/ymap-install-test.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
cd "$work" || exit 1

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# quiet_ok WHAT COMMAND...: COMMAND succeeds with nothing on standard error; its output goes to
# $work/out.
quiet_ok() {
    local what=$1
    shift
    "$@" >"$work/out" 2>"$work/err"
    local rc=$?
    if [ $rc -ne 0 ] || [ -s "$work/err" ]; then
        cat "$work/out" "$work/err" >&2
        fail "$what: exited $rc (output above)"
    fi
}

# same_data WHAT GEN EXPECTED ACTUAL: the two documents hold the same data (ymap-nacm-gen canon).
same_data() {
    local what=$1 gen=$2 expected=$3 actual=$4
    "$gen" canon "$expected" >"$work/expected.canon" && [ -s "$work/expected.canon" ] || fail "cannot read $expected"
    "$gen" canon "$actual" >"$work/actual.canon" || fail "cannot read $actual ($what)"
    diff -u "$work/expected.canon" "$work/actual.canon" >&2 || fail "$what: data differ from $expected"
}

# translates_examples WHAT BIN EXAMPLES [ENV...]: the translator in BIN turns the example policy into
# the example native configuration and back, run with only the environment ENV (env -i).
translates_examples() {
    local what=$1 bin=$2 examples=$3
    shift 3
    quiet_ok "$what: to-native of the example policy" env -i "$@" "$bin/ymap-nacm" to-native "$examples/ietf-policy.xml"
    mv "$work/out" "$work/edit.xml"
    quiet_ok "$what: strip of the native edit" env -i "$@" "$bin/ymap-nacm-gen" strip "$work/edit.xml"
    mv "$work/out" "$work/stored.xml"
    same_data "$what: the policy translated to native" "$bin/ymap-nacm-gen" "$examples/native-config.xml" "$work/stored.xml"
    quiet_ok "$what: to-ietf of the example configuration" env -i "$@" "$bin/ymap-nacm" to-ietf "$examples/native-config.xml"
    mv "$work/out" "$work/policy.xml"
    same_data "$what: the configuration translated to IETF" "$bin/ymap-nacm-gen" "$examples/ietf-policy.xml" "$work/policy.xml"
}
