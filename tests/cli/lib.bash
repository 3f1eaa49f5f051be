# Shared by the script tests: sourced as `source lib.bash <path of ymap-nacm> <source dir>`.
# Finds the translator, the generator, yanglint and the YANG modules, and gives the checks the tests
# are made of.  Every check prints what failed and why, then exits 1.

set -uo pipefail

tool=${1:?usage: bash script <path of ymap-nacm> <source dir>}
src=${2:?usage: bash script <path of ymap-nacm> <source dir>}
gen="$(dirname "$tool")/ymap-nacm-gen"
examples="$src/examples"
native_yang="$src/yang"
ietf_yang=/usr/share/yuma/modules/ietf
acm_module="$ietf_yang/ietf-netconf-acm@2018-02-14.yang"
netconf_module="$ietf_yang/ietf-netconf@2011-06-01.yang"
# Modules that the rule paths of the examples and of generated policies point into.
path_modules=("$ietf_yang/ietf-interfaces@2014-05-08.yang" "$ietf_yang/ietf-system@2014-08-06.yang")

work=$(mktemp -d "${TMPDIR:-/tmp}/ymap-nacm-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for needed in "$tool" "$gen"; do
    [ -x "$needed" ] || fail "$needed is not built"
done
command -v yanglint >/dev/null || fail "yanglint not found (Debian package libyang2-tools)"
[ -f "$acm_module" ] || fail "$acm_module not found (Debian package libyuma-base)"

# yanglint_ok WHAT TYPE FILE MODULE...: FILE validates as data of TYPE against the modules.
yanglint_ok() {
    local what=$1 type=$2 file=$3
    shift 3
    if ! yanglint -p "$ietf_yang" -p "$native_yang" -t "$type" "$@" "$file" >"$work/lint.out" 2>&1; then
        echo "--- $file" >&2
        head -c 4000 "$file" >&2
        echo "--- yanglint -t $type:" >&2
        cat "$work/lint.out" >&2
        fail "$what does not validate (yanglint -t $type)"
    fi
}

# yanglint_rejects WHAT TYPE FILE REASON MODULE...: FILE does not validate, and yanglint's messages
# hold REASON (so that it is refused for the reason the case stands for, not another).
yanglint_rejects() {
    local what=$1 type=$2 file=$3 reason=$4
    shift 4
    if yanglint -p "$ietf_yang" -p "$native_yang" -t "$type" "$@" "$file" >"$work/lint.out" 2>&1; then
        cat "$file" >&2
        fail "$what validates (yanglint -t $type), though it should not"
    fi
    if ! grep -qF -- "$reason" "$work/lint.out"; then
        cat "$file" "$work/lint.out" >&2
        fail "$what is rejected (yanglint -t $type), but not for: $reason"
    fi
}

# Standard-model data: a configuration, counters (-t get) or an edit (-t edit).
ietf_ok() { yanglint_ok "$1" "$2" "$3" "$acm_module" "${path_modules[@]}"; }
ietf_edit_ok() { yanglint_ok "$1" edit "$2" "$netconf_module" "$acm_module" "${path_modules[@]}"; }
ietf_rejects() { yanglint_rejects "$1" "$2" "$3" "$4" "$acm_module" "${path_modules[@]}"; }
# Native data: the configuration (-t config), counters (-t get) or an edit (-t edit).
native_cfg=("$native_yang/Tarsel-ZEPH-QM-aaa-nacm-cfg.yang")
native_oper=("$native_yang/Tarsel-ZEPH-QM-aaa-nacm-oper.yang")
native_ok() { yanglint_ok "$1" "$2" "$3" "${native_cfg[@]}" "${native_oper[@]}"; }
native_edit_ok() { yanglint_ok "$1" edit "$2" "$netconf_module" "${native_cfg[@]}" "${native_oper[@]}"; }

# translate OUT ARGS...: runs `ymap-nacm ARGS...` into OUT; it must succeed, quietly, with output.
translate() {
    local out=$1
    shift
    "$tool" "$@" >"$out" 2>"$work/translate.err"
    local rc=$?
    if [ $rc -ne 0 ] || [ -s "$work/translate.err" ] || [ ! -s "$out" ]; then
        cat "$work/translate.err" >&2
        fail "ymap-nacm $* exited $rc (stderr and stdout above/empty)"
    fi
}

# same_data WHAT EXPECTED ACTUAL: the two documents hold the same data, element by element (siblings
# compared by name, list entries in order, NETCONF operations included).
same_data() {
    local what=$1 expected=$2 actual=$3
    "$gen" canon "$expected" >"$work/expected.canon" && [ -s "$work/expected.canon" ] || fail "cannot read $expected"
    "$gen" canon "$actual" >"$work/actual.canon" || fail "cannot read $actual ($what)"
    if ! diff -u "$work/expected.canon" "$work/actual.canon" >"$work/canon.diff"; then
        head -n 40 "$work/canon.diff" >&2
        fail "$what: data differ from $expected (- expected, + got)"
    fi
}

# translate_warned OUT WARNINGS ARGS...: `ymap-nacm ARGS...` succeeds into OUT with exactly the lines
# of the file WARNINGS on stderr; with --strict the same input is refused: status 1, nothing on
# stdout, the same warnings and then the refusal on stderr.
translate_warned() {
    local out=$1 warnings=$2
    shift 2
    "$tool" "$@" >"$out" 2>"$work/translate.err"
    local rc=$?
    if [ $rc -ne 0 ] || [ ! -s "$out" ]; then
        cat "$work/translate.err" >&2
        fail "ymap-nacm $* exited $rc (stderr above) or wrote nothing"
    fi
    diff -u "$warnings" "$work/translate.err" >&2 || fail "ymap-nacm $*: warnings differ (- expected, + got)"
    "$tool" --strict "$@" >"$work/strict.out" 2>"$work/strict.err"
    rc=$?
    [ $rc -eq 1 ] || fail "ymap-nacm --strict $* exited $rc, not 1"
    [ ! -s "$work/strict.out" ] || fail "ymap-nacm --strict $* wrote to stdout"
    head -n -1 "$work/strict.err" | diff -u "$warnings" - >&2 || fail "ymap-nacm --strict $*: warnings differ"
    tail -n 1 "$work/strict.err" | grep -q '^error: refused under --strict: ' ||
        fail "ymap-nacm --strict $*: no refusal line: $(tail -n 1 "$work/strict.err")"
}
