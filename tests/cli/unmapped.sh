# What one model holds and the other cannot: every IETF node without a native counterpart, and every
# native node without a valid IETF form, is translated as before but named on stderr with a warning
# (its path, line and what it does to the policy); --strict refuses each such translation.
source "$(dirname "$0")/lib.bash" "$@"

cfg_ns="http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg"

# ---- IETF -> native: enable-nacm and notification-name have no native node.
cat >"$work/ietf.xml" <<'EOF'
<nacm xmlns="urn:ietf:params:xml:ns:yang:ietf-netconf-acm">
  <enable-nacm>true</enable-nacm>
  <read-default>deny</read-default>
  <rule-list>
    <name>audit-acl</name>
    <group>audit</group>
    <rule>
      <name>hide-config-changes</name>
      <module-name>ietf-netconf-notifications</module-name>
      <notification-name>netconf-config-change</notification-name>
      <access-operations>read</access-operations>
      <action>deny</action>
    </rule>
  </rule-list>
</nacm>
EOF
cat >"$work/native-expected.xml" <<EOF
<nacm xmlns="$cfg_ns">
  <read-default>deny</read-default>
  <rulelist-classes>
    <rulelist-class>
      <ordering-index>audit-acl</ordering-index>
      <rulelist-name>audit-acl</rulelist-name>
      <group-names><group-name>audit</group-name></group-names>
      <rules>
        <rule>
          <ordering-index>hide-config-changes</ordering-index>
          <rule-name>hide-config-changes</rule-name>
          <module-name>ietf-netconf-notifications</module-name>
          <access-operations>
            <create>0</create><read>1</read><update>0</update><delete>0</delete><exec>0</exec><all>0</all>
          </access-operations>
          <action>deny</action>
        </rule>
      </rules>
    </rulelist-class>
  </rulelist-classes>
</nacm>
EOF
ietf_ok "IETF input with enable-nacm and notification-name" config "$work/ietf.xml"
cat >"$work/warnings" <<'EOF'
warning: /nacm/enable-nacm (line 2) not carried over: the native configuration keeps its own enable-nacm, so the device enforces access control or not as it did before
warning: /nacm/rule-list[name='audit-acl']/rule[name='hide-config-changes']/notification-name (line 10) not carried over: the native rule has no rule type and applies to every operation of module 'ietf-netconf-notifications'
EOF
translate_warned "$work/edit.xml" "$work/warnings" to-native "$work/ietf.xml"
native_edit_ok "native edit without enable-nacm and notification-name" "$work/edit.xml"
"$gen" strip "$work/edit.xml" >"$work/stored.xml" || fail "cannot strip the native edit"
same_data "enable-nacm and notification-name dropped" "$work/native-expected.xml" "$work/stored.xml"

# ---- IETF -> native: denied-notifications has no native counter; the other two are read.
cat >"$work/filter.xml" <<'EOF'
<filter xmlns="urn:ietf:params:xml:ns:netconf:base:1.0" type="subtree">
  <nacm xmlns="urn:ietf:params:xml:ns:yang:ietf-netconf-acm">
    <denied-operations/>
    <denied-data-writes/>
    <denied-notifications/>
  </nacm>
</filter>
EOF
echo "warning: /nacm/denied-notifications (line 5) not carried over: the device counts no denied notifications" >"$work/warnings"
translate_warned "$work/counters.txt" "$work/warnings" to-native --kind get --paths "$work/filter.xml"
grep -q '/aaa-nacm/counters/denied-operations' "$work/counters.txt" || fail "denied-operations not read: $(cat "$work/counters.txt")"
grep -q '/aaa-nacm/counters/denied-data-writes' "$work/counters.txt" || fail "denied-data-writes not read: $(cat "$work/counters.txt")"
! grep -q 'notification' "$work/counters.txt" || fail "denied-notifications reached native: $(cat "$work/counters.txt")"

# ---- native -> IETF: valid native data, translated value for value.
# check_native NAME CONTENT EXPECTED VERDICT WARNING: CONTENT (inside the native nacm) validates against
# our module; its IETF output holds EXPECTED and either validates (VERDICT "valid") or is rejected by
# the standard module with a message holding VERDICT; stderr holds WARNING (none when empty).
check_native() {
    local name=$1 content=$2 expected=$3 verdict=$4 warning=$5
    echo "<nacm xmlns=\"$cfg_ns\">$content</nacm>" >"$work/native.xml"
    native_ok "$name: native input" config "$work/native.xml"
    if [ -n "$warning" ]; then
        echo "warning: $warning" >"$work/warnings"
        translate_warned "$work/out.xml" "$work/warnings" to-ietf "$work/native.xml"
    else
        translate "$work/out.xml" to-ietf "$work/native.xml"
    fi
    tr -d ' \n' <"$work/out.xml" | grep -qF -- "$(tr -d ' \n' <<<"$expected")" ||
        fail "$name: expected $expected in $(cat "$work/out.xml")"
    if [ "$verdict" = valid ]; then
        ietf_ok "$name: IETF output" config "$work/out.xml"
    else
        ietf_rejects "$name: IETF output" config "$work/out.xml" "$verdict"
    fi
}

# Rules: name | rule body (inside a rule named r1, on line 3) | text the IETF output holds | verdict |
# warning
rule="/nacm/rulelist-classes/rulelist-class[rulelist-name='l1']/rules/rule[rule-name='r1']"
rule_cases=(
    "all with another flag|<access-operations><create>1</create><all>1</all></access-operations><action>deny</action>|<access-operations>create *</access-operations>|Invalid union value \"create *\"|$rule/access-operations (line 3) has no valid IETF form: '*' may only stand alone, but all is set together with other operations"
    "no action|<access-operations><read>1</read></access-operations>|<access-operations>read</access-operations>|Mandatory node \"action\" instance does not exist|$rule (line 3) has no valid IETF form: a rule needs an action"
    "undeclared path prefix|<rule-type><type>data-node</type><value>/sys:system</value></rule-type><access-operations><read>1</read></access-operations><action>deny</action>|<path>/sys:system</path>|No module connected with the prefix \"sys\"|$rule/rule-type/value (line 3) has no valid IETF form: prefix 'sys' is not declared"
    "empty action|<access-operations><read>1</read></access-operations><action></action>|<action/>|Invalid enumeration value \"\"|$rule/action (line 3) has no valid IETF form: the empty text is no action value"
    "no flag set: the empty set, not the default *|<access-operations><create>0</create><read>0</read><update>0</update><delete>0</delete><exec>0</exec><all>0</all></access-operations><action>deny</action>|<access-operations></access-operations>|valid|"
    "no flag at all: the IETF rule would apply to every operation|<access-operations/><action>deny</action>|<rule><name>r1</name><action>deny</action></rule>|valid|$rule/access-operations (line 3) not carried over: no flag is set, and the IETF rule without access-operations applies to every operation ('*')"
    "no access-operations: the same|<action>deny</action>|<rule><name>r1</name><action>deny</action></rule>|valid|$rule (line 3) has no access-operations, and the IETF rule without access-operations applies to every operation ('*')"
    "every flag by name|<access-operations><create>1</create><read>1</read><update>1</update><delete>1</delete><exec>1</exec></access-operations><action>permit</action>|<access-operations>create read update delete exec</access-operations>|valid|"
)
for entry in "${rule_cases[@]}"; do
    IFS='|' read -r name body expected verdict warning <<<"$entry"
    check_native "$name" "<rulelist-classes><rulelist-class>
    <ordering-index>l1</ordering-index><rulelist-name>l1</rulelist-name>
    <rules><rule><ordering-index>r1</ordering-index><rule-name>r1</rule-name>$body</rule></rules>
  </rulelist-class></rulelist-classes>" "$expected" "$verdict" "$warning"
done

# The empty set comes back: six 0 flags become the empty IETF access-operations, which goes to native
# as an edit and returns as the same six flags.
empty_set="<rulelist-classes><rulelist-class><ordering-index>l1</ordering-index><rulelist-name>l1</rulelist-name>
  <rules><rule><ordering-index>r1</ordering-index><rule-name>r1</rule-name><access-operations><create>0</create>
  <read>0</read><update>0</update><delete>0</delete><exec>0</exec><all>0</all></access-operations>
  <action>deny</action></rule></rules></rulelist-class></rulelist-classes>"
echo "<nacm xmlns=\"$cfg_ns\">$empty_set</nacm>" >"$work/native.xml"
translate "$work/out.xml" to-ietf "$work/native.xml"
translate "$work/edit.xml" to-native "$work/out.xml"
native_edit_ok "no flag set, back to native" "$work/edit.xml"
"$gen" strip "$work/edit.xml" >"$work/stored.xml" || fail "cannot strip the native edit"
same_data "no flag set, to IETF and back" "$work/native.xml" "$work/stored.xml"

# Defaults and names: name | nacm content (line 1) | text the IETF output holds | verdict | warning.
# Our module takes the empty text in every enumeration, boolean, key and name (a delete or remove
# names them so); the standard's types do not.
nacm_cases=(
    "group named *ops|<groups><group><group-name>*ops</group-name></group></groups>|<name>*ops</name>|does not conform to \"[^\\*].*\"|/nacm/groups/group[group-name='*ops']/group-name (line 1) has no valid IETF form: group names may not begin with '*'"
    "empty read-default|<read-default></read-default>|<read-default/>|Invalid enumeration value \"\"|/nacm/read-default (line 1) has no valid IETF form: the empty text is no action value"
    "empty enable-external-groups|<enable-external-groups/>|<enable-external-groups/>|Invalid boolean value \"\"|/nacm/enable-external-groups (line 1) has no valid IETF form: the empty text is no boolean value"
    "empty group name|<groups><group><group-name/><user-name>u</user-name></group></groups>|<group><name/>|Unsatisfied length - string \"\" length is not allowed|/nacm/groups/group[group-name='']/group-name (line 1) has no valid IETF form: names are at least one character long"
    "empty group of a rule list|<rulelist-classes><rulelist-class><ordering-index>l1</ordering-index><rulelist-name>l1</rulelist-name><group-names><group-name/></group-names></rulelist-class></rulelist-classes>|<group/>|Invalid union value \"\" - no matching subtype found|/nacm/rulelist-classes/rulelist-class[rulelist-name='l1']/group-names/group-name (line 1) has no valid IETF form: names are at least one character long"
    "enable-nacm|<enable-nacm>false</enable-nacm><read-default>deny</read-default>|<read-default>deny</read-default>|valid|/nacm/enable-nacm (line 1) not carried over: the IETF configuration gets no enable-nacm, which the standard reads as true"
)
for entry in "${nacm_cases[@]}"; do
    IFS='|' read -r name content expected verdict warning <<<"$entry"
    check_native "$name" "$content" "$expected" "$verdict" "$warning"
done

echo "unmapped: ok"
