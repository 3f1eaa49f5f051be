# What one model holds and the other cannot: IETF nodes without a native counterpart are dropped on the
# way to native; native data without a valid IETF form goes over unchanged and is caught by the
# standard's module (which is why such data stays out of the validated fixtures).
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
translate "$work/edit.xml" to-native "$work/ietf.xml"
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
translate "$work/counters.txt" to-native --kind get --paths "$work/filter.xml"
grep -q '/aaa-nacm/counters/denied-operations' "$work/counters.txt" || fail "denied-operations not read: $(cat "$work/counters.txt")"
grep -q '/aaa-nacm/counters/denied-data-writes' "$work/counters.txt" || fail "denied-data-writes not read: $(cat "$work/counters.txt")"
! grep -q 'notification' "$work/counters.txt" || fail "denied-notifications reached native: $(cat "$work/counters.txt")"

# ---- native -> IETF: valid native data, translated value for value.
# check_native NAME CONTENT EXPECTED VERDICT: CONTENT (inside the native nacm) validates against our
# module; its IETF output holds EXPECTED ("-": no access-operations at all) and either validates
# (VERDICT "valid") or is rejected by the standard module with a message holding VERDICT.
check_native() {
    local name=$1 content=$2 expected=$3 verdict=$4
    echo "<nacm xmlns=\"$cfg_ns\">$content</nacm>" >"$work/native.xml"
    native_ok "$name: native input" config "$work/native.xml"
    translate "$work/out.xml" to-ietf "$work/native.xml"
    if [ "$expected" = "-" ]; then
        ! grep -q 'access-operations' "$work/out.xml" || fail "$name: unexpected access-operations in $(cat "$work/out.xml")"
    else
        tr -d ' \n' <"$work/out.xml" | grep -qF -- "$(tr -d ' \n' <<<"$expected")" ||
            fail "$name: expected $expected in $(cat "$work/out.xml")"
    fi
    if [ "$verdict" = valid ]; then
        ietf_ok "$name: IETF output" config "$work/out.xml"
    else
        ietf_rejects "$name: IETF output" config "$work/out.xml" "$verdict"
    fi
}

# Rules: name | rule body (inside a rule named r1) | text the IETF output holds | verdict
rule_cases=(
    'all with another flag|<access-operations><create>1</create><all>1</all></access-operations><action>deny</action>|<access-operations>create *</access-operations>|Invalid union value "create *"'
    'no action|<access-operations><read>1</read></access-operations>|<access-operations>read</access-operations>|Mandatory node "action" instance does not exist'
    'undeclared path prefix|<rule-type><type>data-node</type><value>/sys:system</value></rule-type><action>deny</action>|<path>/sys:system</path>|No module connected with the prefix "sys"'
    'empty action|<access-operations><read>1</read></access-operations><action></action>|<action/>|Invalid enumeration value ""'
    'no flag set: the empty set, not the default *|<access-operations><create>0</create><read>0</read><update>0</update><delete>0</delete><exec>0</exec><all>0</all></access-operations><action>deny</action>|<access-operations></access-operations>|valid'
    'every flag by name|<access-operations><create>1</create><read>1</read><update>1</update><delete>1</delete><exec>1</exec></access-operations><action>permit</action>|<access-operations>create read update delete exec</access-operations>|valid'
)
for entry in "${rule_cases[@]}"; do
    IFS='|' read -r name body expected verdict <<<"$entry"
    check_native "$name" "<rulelist-classes><rulelist-class>
    <ordering-index>l1</ordering-index><rulelist-name>l1</rulelist-name>
    <rules><rule><ordering-index>r1</ordering-index><rule-name>r1</rule-name>$body</rule></rules>
  </rulelist-class></rulelist-classes>" "$expected" "$verdict"
done

# Defaults and names: name | nacm content | text the IETF output holds | verdict.  Our module takes the
# empty text in every enumeration, boolean, key and name (a delete or remove names them so); the
# standard's types do not.
nacm_cases=(
    'group named *ops|<groups><group><group-name>*ops</group-name></group></groups>|<name>*ops</name>|does not conform to "[^\*].*"'
    'empty read-default|<read-default></read-default>|<read-default/>|Invalid enumeration value ""'
    'empty enable-external-groups|<enable-external-groups/>|<enable-external-groups/>|Invalid boolean value ""'
    'empty group name|<groups><group><group-name/><user-name>u</user-name></group></groups>|<group><name/>|Unsatisfied length - string "" length is not allowed'
    'empty group of a rule list|<rulelist-classes><rulelist-class><ordering-index>l1</ordering-index><rulelist-name>l1</rulelist-name><group-names><group-name/></group-names></rulelist-class></rulelist-classes>|<group/>|Invalid union value "" - no matching subtype found'
)
for entry in "${nacm_cases[@]}"; do
    IFS='|' read -r name content expected verdict <<<"$entry"
    check_native "$name" "$content" "$expected" "$verdict"
done

echo "unmapped: ok"
