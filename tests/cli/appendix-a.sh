# The example policy of RFC 8341 Appendix A (A.1 groups, A.2 module rules, A.3 protocol-operation
# rules, A.4 data-node rules, A.5 a notification rule), gathered in one configuration: to native as an
# edit and back.  The only loss is the notification rule's notification-name, which is warned (and
# refused under --strict); every other node comes back as it was.  yanglint is not asked: the rule paths
# point into example modules that do not exist.
source "$(dirname "$0")/lib.bash" "$@"

fixture="$src/tests/fixtures/rfc8341/appendix-a.xml"

cat >"$work/warnings" <<'WARN'
warning: /nacm/rule-list[name='limited-acl']/rule[name='deny-config-change']/notification-name (line 95) not carried over: the native rule has no rule type and applies to every operation of module 'acme-system'
WARN
translate_warned "$work/edit.xml" "$work/warnings" to-native "$fixture"
native_edit_ok "Appendix A as a native edit" "$work/edit.xml"
"$gen" strip "$work/edit.xml" >"$work/stored.xml" || fail "cannot strip the native edit"
translate "$work/back.xml" to-ietf "$work/stored.xml"

# Expected back: the policy without the warned node; A.4's access-operations, written over three
# lines, comes back on one, its bits in their canonical order.
grep -v '<notification-name>' "$fixture" |
    sed -e '82s|.*|      <access-operations>create read update delete</access-operations>|' -e '83,84d' \
        >"$work/expected.xml"
same_data "Appendix A round trip" "$work/expected.xml" "$work/back.xml"

echo "appendix-a: ok"
