# The hardening script refuses step names it does not know, before building anything: a misspelt
# YMAP_HARDENING_STEPS must fail CI rather than run nothing and report all clean.
set -uo pipefail
src=${2:?usage: bash hardening_steps.sh <path of ymap-nacm> <source dir>}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

for steps in "asn" "asan tsan fuz" "coverage,asan" " "; do
    out=$(YMAP_HARDENING_STEPS="$steps" bash "$src/scripts/hardening.sh" 2>&1)
    status=$?
    [ "$status" = 2 ] || fail "YMAP_HARDENING_STEPS='$steps': status $status, not 2; output: $out"
    grep -q "^hardening.sh: .*YMAP_HARDENING_STEPS" <<<"$out" || fail "YMAP_HARDENING_STEPS='$steps': no message: $out"
    ! grep -q "^====" <<<"$out" || fail "YMAP_HARDENING_STEPS='$steps': a step ran: $out"
done
echo "ok"
