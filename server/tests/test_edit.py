"""edit-config through the plug-in, checked in the native running.xml; locks and sessions."""
import copy
import unittest

from lxml import etree

from ncclient.operations.rpc import RPCError

from device import (BASE, IETF, Device, Keys, config, example, n, native_rules, native_users, reply_nacm)

keys = None
NC = ' xmlns:nc="%s"' % BASE


def setUpModule():
    global keys
    keys = Keys()


def tearDownModule():
    keys.close()


def native_rule(root, rule_list, rule):
    for entry in root.findall(n("rulelist-classes/rulelist-class")):
        if entry.findtext(n("rulelist-name")) == rule_list:
            for r in entry.findall(n("rules/rule")):
                if r.findtext(n("rule-name")) == rule:
                    return r
    return None


def flags(rule):
    return {f: rule.findtext(n("access-operations/" + f)) for f in ("create", "read", "update", "delete", "exec", "all")}


ORIGINAL_OPER_RULES = ["deny-interface-config", "permit-get", "permit-get-config", "permit-close-session", "read-all"]


class Operations(unittest.TestCase):
    def setUp(self):
        self.device = Device(keys, running=example("native-config.xml")).start()
        self.m = self.device.connect()

    def tearDown(self):
        self.m.close_session()
        self.device.stop()

    def edit(self, body, **options):
        return self.m.edit_config(target="running", config=config(body, NC), **options)

    def test_merge_adds_a_user_and_a_rule_at_the_end(self):
        self.edit("<groups><group><name>oper</name><user-name>erin</user-name></group></groups>"
                  "<rule-list><name>oper-acl</name><rule><name>permit-lock</name><module-name>ietf-netconf</module-name>"
                  "<rpc-name>lock</rpc-name><access-operations>exec</access-operations><action>permit</action>"
                  "</rule></rule-list>")
        root = self.device.native()
        self.assertEqual(native_users(root, "oper"), ["carol", "dave", "erin"])
        self.assertEqual(native_rules(root, "oper-acl"), ORIGINAL_OPER_RULES + ["permit-lock"])
        rule = native_rule(root, "oper-acl", "permit-lock")
        self.assertEqual(rule.findtext(n("rule-type/type")), "protocol-operation")
        self.assertEqual(rule.findtext(n("rule-type/value")), "lock")
        self.assertEqual(flags(rule), {"create": "0", "read": "0", "update": "0", "delete": "0", "exec": "1",
                                       "all": "0"})

    def test_merge_changes_a_leaf(self):
        self.edit("<write-default>permit</write-default>")
        self.assertEqual(self.device.native().findtext(n("write-default")), "permit")

    def test_create_a_new_rule_list(self):
        self.edit('<rule-list nc:operation="create"><name>guest-acl</name><group>guest</group></rule-list>')
        self.assertEqual(native_rules(self.device.native(), "guest-acl"), [])

    def test_insert_places_a_rule(self):
        rule = ('<rule yang:insert="%s"%s><name>%s</name><rpc-name>lock</rpc-name><access-operations>exec'
                '</access-operations><action>permit</action></rule>')
        ns = NC + ' xmlns:yang="urn:ietf:params:xml:ns:yang:1"'
        for where, key, name, expected in (
                ("first", "", "p1", ["p1"] + ORIGINAL_OPER_RULES),
                ("before", "[name='permit-get']", "p2", ["p1", "deny-interface-config", "p2"] + ORIGINAL_OPER_RULES[1:]),
                ("after", "[name='p1']", "read-all", ["p1", "read-all", "deny-interface-config", "p2"]
                 + ORIGINAL_OPER_RULES[1:-1])):
            with self.subTest(where):
                attr = ' yang:key="%s"' % key if key else ""
                self.m.edit_config(target="running", config=config(
                    "<rule-list><name>oper-acl</name>%s</rule-list>" % (rule % (where, attr, name)), ns))
                self.assertEqual(native_rules(self.device.native(), "oper-acl"), expected)
        before = self.device.native_bytes()
        with self.assertRaises(RPCError) as caught:
            self.m.edit_config(target="running", config=config(
                "<rule-list><name>oper-acl</name>%s</rule-list>"
                % (rule % ("before", ' yang:key="[name=\'nope\']"', "p3")), ns))
        self.assertEqual(caught.exception.tag, "bad-attribute")
        self.assertIn("<error-app-tag>missing-instance</error-app-tag>", etree.tostring(caught.exception.xml).decode())
        self.assertIn("'nope'", caught.exception.message)
        self.assertEqual(self.device.native_bytes(), before)

    def test_replace_a_rule(self):
        self.edit('<rule-list><name>oper-acl</name><rule nc:operation="replace"><name>deny-interface-config</name>'
                  '<module-name>ietf-interfaces</module-name><access-operations>delete</access-operations>'
                  '<action>deny</action></rule></rule-list>')
        rule = native_rule(self.device.native(), "oper-acl", "deny-interface-config")
        self.assertEqual(flags(rule)["delete"], "1")
        self.assertEqual(flags(rule)["create"], "0")
        self.assertIsNone(rule.find(n("comment")))       # replaced, not merged
        self.assertIsNone(rule.find(n("rule-type")))
        self.assertEqual(native_rules(self.device.native(), "oper-acl"), ORIGINAL_OPER_RULES)

    def test_delete_the_example_edit(self):
        self.m.edit_config(target="running", config='<config xmlns="%s">%s</config>'
                           % (BASE, example("ietf-delete-edit.xml")))
        root = self.device.native()
        self.assertEqual(native_users(root, "oper"), ["carol"])
        self.assertEqual(native_rules(root, "oper-acl"),
                         [r for r in ORIGINAL_OPER_RULES if r != "permit-close-session"])

    def test_remove_of_a_missing_rule_is_no_change(self):
        before = self.device.native_bytes()
        self.edit('<rule-list><name>oper-acl</name><rule nc:operation="remove"><name>nope</name></rule></rule-list>')
        self.assertEqual(native_rules(self.device.native(), "oper-acl"), ORIGINAL_OPER_RULES)
        self.assertIn(b"read-all", before)

    def test_remove_of_a_rule(self):
        self.edit('<rule-list><name>oper-acl</name><rule nc:operation="remove"><name>read-all</name></rule>'
                  '</rule-list>')
        self.assertEqual(native_rules(self.device.native(), "oper-acl"), ORIGINAL_OPER_RULES[:-1])

    def test_delete_of_the_whole_nacm(self):
        self.m.edit_config(target="running", config='<config xmlns="%s" xmlns:nc="%s"><nacm xmlns="%s" '
                           'nc:operation="delete"/></config>' % (BASE, BASE, "urn:ietf:params:xml:ns:yang:ietf-netconf-acm"))
        self.assertIsNone(reply_nacm(self.m.get_config(source="running")))

    def test_default_operation_replace(self):
        self.edit("<groups><group><name>ops</name><user-name>zed</user-name></group></groups>",
                  default_operation="replace")
        root = self.device.native()
        self.assertEqual([g.findtext(n("group-name")) for g in root.findall(n("groups/group"))], ["ops"])
        self.assertIsNone(root.find(n("rulelist-classes")))

    def test_default_operation_none(self):
        before = self.device.native_bytes()
        self.edit("<read-default>deny</read-default>", default_operation="none")
        self.assertEqual(self.device.native().findtext(n("read-default")), "permit")
        self.edit('<groups><group><name>oper</name><user-name nc:operation="create">erin</user-name></group>'
                  '</groups>', default_operation="none")
        self.assertEqual(native_users(self.device.native(), "oper"), ["carol", "dave", "erin"])
        self.assertNotEqual(before, self.device.native_bytes())

    def test_an_empty_access_operations_is_the_empty_set(self):
        self.edit("<rule-list><name>oper-acl</name><rule><name>permit-none</name><access-operations/>"
                  "<action>permit</action></rule></rule-list>")
        rule = native_rule(self.device.native(), "oper-acl", "permit-none")
        self.assertEqual(flags(rule), {f: "0" for f in ("create", "read", "update", "delete", "exec", "all")})

    def test_a_leaf_given_twice_is_refused(self):
        before = self.device.native_bytes()
        with self.assertRaises(RPCError) as refused:
            self.edit("<rule-list><name>oper-acl</name><rule><name>r</name><action>deny</action>"
                      "<action>permit</action></rule></rule-list>")
        self.assertEqual(refused.exception.tag, "invalid-value")
        self.assertIn("'action' in 'rule' is given a second time", refused.exception.message)
        self.assertEqual(before, self.device.native_bytes())

    def test_test_only_stores_nothing(self):
        before = self.device.native_bytes()
        self.edit("<read-default>deny</read-default>", test_option="test-only")
        self.assertEqual(self.device.native_bytes(), before)
        with self.assertRaises(RPCError) as caught:
            self.edit('<rule-list><name>oper-acl</name><rule nc:operation="delete"><name>nope</name></rule>'
                      '</rule-list>', test_option="test-only")
        self.assertEqual(caught.exception.tag, "data-missing")

    def test_failing_part_changes_nothing(self):
        before = self.device.native_bytes()
        for option in ("rollback-on-error", "stop-on-error"):
            with self.subTest(option), self.assertRaises(RPCError) as caught:
                self.edit('<read-default>deny</read-default><rule-list><name>oper-acl</name>'
                          '<rule nc:operation="create"><name>read-all</name>'
                          '<access-operations>read</access-operations></rule></rule-list>',
                          error_option=option)
            self.assertEqual(caught.exception.tag, "data-exists")
            self.assertEqual(self.device.native_bytes(), before)


    def test_rule_paths_the_device_shows_are_written_back(self):
        # Paths the device keeps as they are written: without prefixes, and into modules it does not
        # load.  Each is stored, and a get-config showing them is taken back whole, unchanged.
        IF = 'xmlns:if="urn:ietf:params:xml:ns:yang:ietf-interfaces"'
        cases = [
            ("without prefixes", "<path>/nacm/groups</path>", "/nacm/groups"),
            ("into a module the device does not load", "<path %s>/if:interfaces/if:interface</path>" % IF,
             "/if:interfaces/if:interface"),
            ("with a wildcard", "<path>/nacm/rule-list/*</path>", "/nacm/rule-list/*"),
            ("with a predicate", "<path %s>/if:interfaces/if:interface[if:name='eth0']</path>" % IF,
             "/if:interfaces/if:interface[if:name='eth0']"),
        ]
        for index, (name, path, stored) in enumerate(cases):
            with self.subTest(name):
                rule = "p%d" % index
                self.edit("<rule-list><name>oper-acl</name><rule><name>%s</name><module-name>*</module-name>%s"
                          "<access-operations>read</access-operations><action>deny</action></rule></rule-list>"
                          % (rule, path))
                value = native_rule(self.device.native(), "oper-acl", rule).findtext(n("rule-type/value"))
                self.assertEqual(value, stored)
        shown = self.m.get_config(source="running").data_ele
        before = self.device.native_bytes()
        written = etree.Element("{%s}config" % BASE)
        written.append(copy.deepcopy(shown.find("{%s}nacm" % IETF)))
        self.m.edit_config(target="running", config=written, default_operation="replace")
        self.assertEqual(etree.tostring(self.m.get_config(source="running").data_ele), etree.tostring(shown))
        self.assertEqual(self.device.native_bytes(), before)

    def test_an_untyped_node_other_than_a_rule_path_is_refused(self):
        # Only a rule's path is taken as the device shows it; any other value libyang refuses is not.
        before = self.device.native_bytes()
        cases = [
            ("a path with an attribute", '<rule-list><name>oper-acl</name><rule><name>q</name>'
             '<path nc:operation="create">/nacm</path><action>deny</action></rule></rule-list>'),
            ("a path beside an unknown value", "<rule-list><name>oper-acl</name><rule><name>q</name>"
             "<path>/nacm</path><action>allow</action></rule></rule-list>"),
        ]
        # Text that is not a path at all is no path the device could have shown.
        for text in ("not a path[", "//", "nacm/groups", "/nacm/", "/nacm//groups", "/nacm groups",
                     "/nacm/rule-list[name='x]", "/nacm/rule-list[name='x'", "/nacm/rule-list[]", "/if:"):
            cases.append(("path %r" % text, "<rule-list><name>oper-acl</name><rule><name>q</name>"
                          "<path>%s</path><action>deny</action></rule></rule-list>" % text))
        for name, body in cases:
            with self.subTest(name):
                with self.assertRaises(RPCError) as caught:
                    self.edit(body)
                self.assertEqual(caught.exception.tag, "invalid-value", caught.exception.message)
                self.assertEqual(self.device.native_bytes(), before)

    def test_validate(self):
        before = self.device.native_bytes()
        self.m.validate(source="running")
        good = etree.fromstring(config("<rule-list><name>x</name><rule><name>r</name><action>permit</action>"
                                       "</rule></rule-list>"))
        self.m.validate(source=good)
        bad = etree.fromstring(config("<rule-list><name>x</name><rule><name>r</name><action>allow</action>"
                                      "</rule></rule-list>"))
        with self.assertRaises(RPCError) as caught:
            self.m.validate(source=bad)
        self.assertEqual(caught.exception.tag, "invalid-value")
        self.assertEqual(self.device.native_bytes(), before)


class Locks(unittest.TestCase):
    def setUp(self):
        self.device = Device(keys, running=example("native-config.xml")).start()
        self.a = self.device.connect("alice")
        self.b = self.device.connect("bob")

    def tearDown(self):
        for m in (self.a, self.b):
            if m.connected:
                m.close_session()
        self.device.stop()

    def edit(self, m, value):
        return m.edit_config(target="running", config=config("<read-default>%s</read-default>" % value))

    def test_contention(self):
        self.a.lock(target="running")
        with self.assertRaises(RPCError) as caught:
            self.b.lock(target="running")
        self.assertEqual(caught.exception.tag, "lock-denied")
        self.assertIn("<session-id>%s</session-id>" % self.a.session_id,
                      etree.tostring(caught.exception.xml).decode())
        with self.assertRaises(RPCError) as caught:
            self.edit(self.b, "deny")
        self.assertEqual(caught.exception.tag, "in-use")
        self.assertEqual(caught.exception.type, "protocol")
        self.assertIsNotNone(reply_nacm(self.b.get_config(source="running")))  # reads go on
        self.edit(self.a, "deny")
        with self.assertRaises(RPCError) as caught:
            self.b.unlock(target="running")
        self.assertEqual(caught.exception.tag, "operation-failed")
        self.a.unlock(target="running")
        self.b.lock(target="running")
        self.edit(self.b, "permit")
        self.assertEqual(self.device.native().findtext(n("read-default")), "permit")

    def test_lock_released_when_its_session_ends(self):
        self.a.lock(target="running")
        self.a.close_session()
        self.b.lock(target="running")

    def test_kill_session_ends_it_and_frees_its_lock(self):
        self.b.lock(target="running")
        self.a.kill_session(session_id=self.b.session_id)
        self.a.lock(target="running")
        with self.assertRaises(Exception):
            self.b.get_config(source="running")
        self.device.expected.append("killed by session")
        self.device.expected.append("netconf error: session %s: " % self.b.session_id)


if __name__ == "__main__":
    unittest.main()
