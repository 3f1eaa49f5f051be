# The bundled examples are valid as they stand, translate both ways into valid data, and the policy and
# the native configuration are translations of each other.
source "$(dirname "$0")/lib.bash" "$@"

ietf_ok "examples/ietf-policy.xml" config "$examples/ietf-policy.xml"
ietf_edit_ok "examples/ietf-delete-edit.xml" "$examples/ietf-delete-edit.xml"
native_ok "examples/native-config.xml" config "$examples/native-config.xml"
native_ok "examples/native-counters.xml" get "$examples/native-counters.xml"

# IETF policy -> native edit; without its operations it is the native configuration.
translate "$work/policy-edit.xml" to-native "$examples/ietf-policy.xml"
native_edit_ok "native edit of the policy" "$work/policy-edit.xml"
"$gen" strip "$work/policy-edit.xml" >"$work/policy-stored.xml" || fail "cannot strip the native edit"
native_ok "native configuration stored from the policy" config "$work/policy-stored.xml"
same_data "to-native of the policy, operations stripped" "$examples/native-config.xml" "$work/policy-stored.xml"

# Native configuration -> IETF configuration: the policy again.
translate "$work/policy.xml" to-ietf "$examples/native-config.xml"
ietf_ok "to-ietf of the native configuration" config "$work/policy.xml"
same_data "to-ietf of the native configuration" "$examples/ietf-policy.xml" "$work/policy.xml"

# Native counters -> IETF counters (a get: the configuration kind translates no counter).
translate "$work/counters.xml" to-ietf --kind get "$examples/native-counters.xml"
ietf_ok "to-ietf of the native counters" get "$work/counters.xml"
cat >"$work/counters-expected.xml" <<'EOF'
<nacm xmlns="urn:ietf:params:xml:ns:yang:ietf-netconf-acm">
  <denied-operations>17</denied-operations>
  <denied-data-writes>4</denied-data-writes>
</nacm>
EOF
same_data "to-ietf --kind get of the native counters" "$work/counters-expected.xml" "$work/counters.xml"

# contains WHAT FILE LINE...: the canonical listing of FILE has every LINE.
contains() {
    local what=$1 file=$2
    shift 2
    "$gen" canon "$file" >"$work/listing" || fail "cannot read $file"
    for line in "$@"; do
        grep -qxF "$line" "$work/listing" || fail "$what lacks: $line"$'\n'"$(cat "$work/listing")"
    done
}
cfg="/{http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg}nacm"

# The delete edit: the user and the rule are deleted, inside entries located by their keys.
translate "$work/delete-edit.xml" to-native "$examples/ietf-delete-edit.xml"
native_edit_ok "native edit of the delete edit" "$work/delete-edit.xml"
contains "native delete edit" "$work/delete-edit.xml" \
    "$cfg/groups/group/group-name = \"oper\"" \
    "$cfg/groups/group/user-name = \"dave\" [delete]" \
    "$cfg/rulelist-classes/rulelist-class/rulelist-name = \"oper-acl\"" \
    "$cfg/rulelist-classes/rulelist-class/rules/rule [delete]" \
    "$cfg/rulelist-classes/rulelist-class/rules/rule/rule-name = \"permit-close-session\" [delete]"

# The read filter selects the groups and one rule list by its name (a filter is no data tree: there is
# nothing to validate it against).
translate "$work/read-filter.xml" to-native "$examples/ietf-read-filter.xml"
contains "native read filter" "$work/read-filter.xml" \
    "$cfg/groups/group" \
    "$cfg/rulelist-classes/rulelist-class/rulelist-name = \"oper-acl\""

echo "examples: ok"
