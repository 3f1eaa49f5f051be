# Round trip over generated policies, small and large: an IETF configuration goes to native as an edit,
# becomes the native configuration a device stores (operations stripped), comes back through to-ietf,
# and equals the original.  The stored configuration also equals the generator's own native form, and
# that form translates back to the original too.  A sample of the outputs is validated on the way.
source "$(dirname "$0")/lib.bash" "$@"

configs=300
netconf_ns="urn:ietf:params:xml:ns:netconf:base:1.0"

# Sizes: mostly small policies (0 to 40 rules), every 25th a medium one, and two large ones last.
size_of() {
    local seed=$1
    if [ "$seed" -eq "$configs" ]; then echo 20000
    elif [ "$seed" -eq $((configs - 1)) ]; then echo 5000
    elif [ $((seed % 25)) -eq 0 ]; then echo $((100 + seed * 3))
    else echo $((seed * 7 % 41))
    fi
}

# translate_back OUT ARGS...: as translate, but standard error may name native rules without
# access-operations (generated IETF rules without the leaf become such rules), and nothing else.
translate_back() {
    local out=$1
    shift
    "$tool" "$@" >"$out" 2>"$work/translate.err"
    local rc=$?
    if [ $rc -ne 0 ] || [ ! -s "$out" ] ||
        grep -v "^warning: [^ ]*/rule\[rule-name='[^']*'\] (line [0-9]*) has no access-operations, and the IETF rule without access-operations applies to every operation ('\*')\$" "$work/translate.err" >&2; then
        fail "ymap-nacm $* exited $rc, wrote nothing or warned of something else (above)"
    fi
}

for seed in $(seq 1 "$configs"); do
    rules=$(size_of "$seed")
    case_name="seed $seed, $rules rules"
    ietf="$work/ietf.xml" native="$work/native.xml"
    "$gen" ietf --rules "$rules" --seed "$seed" -o "$ietf" || fail "$case_name: generator failed"
    "$gen" native --rules "$rules" --seed "$seed" -o "$native" || fail "$case_name: generator failed"

    # The edit as a NETCONF client sends it: bare, with an explicit merge, or inside a config element.
    case $((seed % 3)) in
    0) cp "$ietf" "$work/request.xml" ;;
    1) sed "1s|^<nacm |<nacm xmlns:nc=\"$netconf_ns\" nc:operation=\"merge\" |" "$ietf" >"$work/request.xml" ;;
    2) { echo "<config xmlns=\"$netconf_ns\">"; cat "$ietf"; echo "</config>"; } >"$work/request.xml" ;;
    esac
    translate "$work/edit.xml" to-native --kind edit "$work/request.xml"
    "$gen" strip "$work/edit.xml" >"$work/stored.xml" || fail "$case_name: cannot strip the native edit"
    same_data "$case_name: stored native configuration" "$native" "$work/stored.xml"

    translate_back "$work/back.xml" to-ietf --kind get-config "$work/stored.xml"
    same_data "$case_name: round trip" "$ietf" "$work/back.xml"

    translate_back "$work/from-native.xml" to-ietf "$native"
    same_data "$case_name: to-ietf of the generated native configuration" "$ietf" "$work/from-native.xml"

    if [ "$seed" -ge $((configs - 1)) ] || [ $((seed % 10)) -eq 0 ]; then
        ietf_ok "$case_name: generated IETF configuration" config "$ietf"
        ietf_ok "$case_name: IETF output of the round trip" config "$work/back.xml"
        native_edit_ok "$case_name: native edit" "$work/edit.xml"
        native_ok "$case_name: stored native configuration" config "$work/stored.xml"
    fi
done

echo "roundtrip: $configs generated configurations ok"
