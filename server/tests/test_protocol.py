"""The device over a real NETCONF client: hello, reads with filters, the error replies."""
import unittest
import xml.etree.ElementTree as ET

from ncclient.operations.rpc import RPCError
from ncclient.xml_ import to_ele

from device import (BASE, IETF, Device, Keys, canonical, config, example, i, reply_nacm)

keys = None


def setUpModule():
    global keys
    keys = Keys()


def tearDownModule():
    keys.close()


class Hello(unittest.TestCase):
    def test_capabilities(self):
        device = Device(keys).start()
        try:
            with device.connect() as m:
                caps = set(m.server_capabilities)
                for cap in ("urn:ietf:params:netconf:base:1.0", "urn:ietf:params:netconf:base:1.1",
                            "urn:ietf:params:netconf:capability:writable-running:1.0",
                            "urn:ietf:params:netconf:capability:rollback-on-error:1.0"):
                    self.assertIn(cap, caps)
                acm = [c for c in caps if c.startswith(IETF + "?")]
                self.assertEqual(len(acm), 1)
                self.assertIn("module=ietf-netconf-acm", acm[0])
                self.assertIn("revision=2018-02-14", acm[0])
                # No candidate or startup datastore, and the native models stay inside the device.
                self.assertFalse(any(":candidate" in c or ":startup" in c for c in caps))
                self.assertFalse(any("tarsel" in c.lower() for c in caps))
        finally:
            device.stop()


# Rules of examples/ietf-policy.xml, whole.
PERMIT_ALL = ("<rule><name>permit-all</name><module-name>*</module-name><access-operations>*</access-operations>"
              "<action>permit</action><comment>Administrators may do anything.</comment></rule>")
DENY_INTERFACE_CONFIG = ("<rule><name>deny-interface-config</name><module-name>ietf-interfaces</module-name>"
                         "<path>/if:interfaces</path><access-operations>create update delete</access-operations>"
                         "<action>deny</action><comment>Operators may not change interfaces.</comment></rule>")
EXEC_RULE = ("<rule><name>%s</name><module-name>ietf-netconf</module-name><rpc-name>%s</rpc-name>"
             "<access-operations>exec</access-operations><action>permit</action></rule>")
PERMIT_GET = EXEC_RULE % ("permit-get", "get")
PERMIT_GET_CONFIG = EXEC_RULE % ("permit-get-config", "get-config")
PERMIT_CLOSE_SESSION = EXEC_RULE % ("permit-close-session", "close-session")


class Reads(unittest.TestCase):
    """alice reads as an administrator (her replies go through access control), bob as the recovery
    user (his do not): both must get the same answers."""

    @classmethod
    def setUpClass(cls):
        cls.device = Device(keys, running=example("native-config.xml"), extra_args=["--recovery-user", "bob"]).start()
        cls.m = cls.device.connect()
        cls.recovery = cls.device.connect("bob")

    @classmethod
    def tearDownClass(cls):
        cls.recovery.close_session()
        cls.m.close_session()
        cls.device.stop()

    def test_get_config_round_trip(self):
        expected = ET.fromstring(example("ietf-policy.xml"))
        got = reply_nacm(self.m.get_config(source="running"))
        self.assertEqual(canonical(got), canonical(expected))

    def test_rule_path_prefix_declared(self):
        reply = self.m.get_config(source="running", filter=("subtree", '<nacm xmlns="%s"><rule-list><rule>'
                                                             '<name>deny-interface-config</name></rule></rule-list>'
                                                             '</nacm>' % IETF)).xml
        self.assertIn('xmlns:if="urn:ietf:params:xml:ns:yang:ietf-interfaces"', reply)
        self.assertIn(">/if:interfaces<", reply)

    def test_filters(self):
        # (name, operation, filter body, expected nacm body or None for an empty reply)
        rules = "".join("<rule><name>%s</name></rule>" % r for r in
                        ("deny-interface-config", "permit-get", "permit-get-config", "permit-close-session",
                         "read-all"))
        cases = [
            ("selection of a container", "get-config", "<groups/>",
             "<groups><group><name>admin</name><user-name>alice</user-name><user-name>bob</user-name></group>"
             "<group><name>oper</name><user-name>carol</user-name><user-name>dave</user-name></group></groups>"),
            ("content match on a key", "get-config", "<groups><group><name>oper</name></group></groups>",
             "<groups><group><name>oper</name><user-name>carol</user-name><user-name>dave</user-name></group>"
             "</groups>"),
            ("only the names of one rule list's rules", "get-config",
             "<rule-list><name>oper-acl</name><rule><name/></rule></rule-list>",
             "<rule-list><name>oper-acl</name>%s</rule-list>" % rules),
            ("leaf-list content match beside a selection", "get-config",
             "<groups><group><name/><user-name>carol</user-name></group></groups>",
             "<groups><group><name>oper</name><user-name>carol</user-name></group></groups>"),
            ("one leaf", "get-config", "<read-default/>", "<read-default>permit</read-default>"),
            ("content match that fails", "get-config", "<groups><group><name>nobody</name></group></groups>", None),
            ("counters in get", "get", "<denied-operations/><denied-data-writes/>",
             "<denied-operations>0</denied-operations><denied-data-writes>0</denied-data-writes>"),
            ("counters are state, not in get-config", "get-config", "<denied-operations/>", None),
            # A content match alone in a list entry selects the whole entry, whatever native leaves
            # (rule-type, the access-operations flags, group-names) stand for the matched one.
            ("content match on rpc-name", "get-config", "<rule-list><rule><rpc-name>get</rpc-name></rule></rule-list>",
             "<rule-list>%s</rule-list>" % PERMIT_GET),
            ("content match on access-operations", "get-config",
             "<rule-list><rule><access-operations>exec</access-operations></rule></rule-list>",
             "<rule-list>%s%s%s</rule-list>" % (PERMIT_GET, PERMIT_GET_CONFIG, PERMIT_CLOSE_SESSION)),
            ("content match on path", "get",
             '<rule-list><rule><path xmlns:if="urn:ietf:params:xml:ns:yang:ietf-interfaces">/if:interfaces</path>'
             "</rule></rule-list>", "<rule-list>%s</rule-list>" % DENY_INTERFACE_CONFIG),
            ("content matches on rpc-name and action", "get-config",
             "<rule-list><rule><rpc-name>close-session</rpc-name><action>permit</action></rule></rule-list>",
             "<rule-list>%s</rule-list>" % PERMIT_CLOSE_SESSION),
            ("content match on a rule list's group", "get-config", "<rule-list><group>admin</group></rule-list>",
             "<rule-list><name>admin-acl</name><group>admin</group>%s</rule-list>" % PERMIT_ALL),
            ("content match on rpc-name that fails", "get-config",
             "<rule-list><rule><rpc-name>commit</rpc-name></rule></rule-list>", None),
            ("content match on rpc-name beside a selection", "get-config",
             "<rule-list><rule><rpc-name>get</rpc-name><action/></rule></rule-list>",
             "<rule-list><rule><rpc-name>get</rpc-name><action>permit</action></rule></rule-list>"),
        ]
        for name, op, body, expected in cases:
            for user, m in (("administrator", self.m), ("recovery user", self.recovery)):
                with self.subTest(name, user=user):
                    flt = ("subtree", '<nacm xmlns="%s">%s</nacm>' % (IETF, body))
                    reply = (m.get if op == "get" else lambda filter: m.get_config("running", filter))(filter=flt)
                    got = reply_nacm(reply)
                    if expected is None:
                        self.assertIsNone(got)
                    else:
                        want = ET.fromstring('<nacm xmlns="%s" xmlns:if="urn:ietf:params:xml:ns:yang:ietf-interfaces">'
                                             '%s</nacm>' % (IETF, expected))
                        self.assertEqual(canonical(got), canonical(want))

    def test_empty_and_foreign_filters_select_nothing(self):
        for flt in ('<filter type="subtree" xmlns="%s"/>' % BASE,
                    '<filter type="subtree" xmlns="%s"><interfaces xmlns="urn:x"/></filter>' % BASE):
            with self.subTest(flt):
                self.assertIsNone(reply_nacm(self.m.get_config(source="running", filter=flt)))

    def test_get_without_filter_has_counters_and_config(self):
        got = reply_nacm(self.m.get())
        self.assertEqual(got.findtext(i("denied-operations")), "0")
        self.assertEqual(len(got.findall(i("rule-list"))), 2)


class Empty(unittest.TestCase):
    def test_no_file_is_an_empty_configuration(self):
        device = Device(keys).start()
        try:
            with device.connect() as m:
                self.assertIsNone(reply_nacm(m.get_config(source="running")))
        finally:
            device.stop()


    def test_stored_data_without_ietf_form_is_read_with_a_warning(self):
        running = example("native-config.xml").replace("<groups>", "<enable-nacm>true</enable-nacm><groups>", 1)
        device = Device(keys, running=running).start()
        try:
            with device.connect() as m:
                self.assertIsNotNone(reply_nacm(m.get_config(source="running")))
        finally:
            device.expected.append("warning: the stored configuration at /nacm/enable-nacm")
            device.stop()
        self.assertIn("not carried over: the IETF configuration gets no enable-nacm", device.stderr())


class Errors(unittest.TestCase):
    """Each refusal as an rpc-error a client can act on; nothing stored."""

    @classmethod
    def setUpClass(cls):
        cls.device = Device(keys, running=example("native-config.xml")).start()
        cls.m = cls.device.connect()

    @classmethod
    def tearDownClass(cls):
        cls.m.close_session()
        cls.device.stop()

    def refused(self, call):
        before = self.device.native_bytes()
        with self.assertRaises(RPCError) as caught:
            call()
        self.assertEqual(self.device.native_bytes(), before)
        return caught.exception

    def test_edit_refusals(self):
        NC = 'xmlns:nc="%s"' % BASE
        cases = [
            # (name, nacm body, error-tag, error-path or None, text in error-message)
            ("bad access-operations value", "<rule-list><name>oper-acl</name><rule><name>r</name>"
             "<access-operations>read bogus</access-operations></rule></rule-list>", "invalid-value",
             "/ietf-netconf-acm:nacm/rule-list[name='oper-acl']/rule[name='r']/access-operations",
             "'bogus' is not an access operation"),
            ("bad value in the second of two rules", "<rule-list><name>oper-acl</name><rule><name>ok</name>"
             "<access-operations>read</access-operations><action>permit</action></rule><rule><name>r1</name>"
             "<access-operations>writ</access-operations><action>permit</action></rule></rule-list>",
             "invalid-value", "/ietf-netconf-acm:nacm/rule-list[name='oper-acl']/rule[name='r1']/access-operations",
             "'writ' is not an access operation (create, read, update, delete, exec or *)"),
            ("counters are not configuration", "<denied-operations>3</denied-operations>", "unknown-element",
             "/ietf-netconf-acm:nacm/denied-operations", "denied-operations"),
            ("rule without its key", "<rule-list><name>oper-acl</name><rule><action>permit</action></rule>"
             "</rule-list>", "missing-element", None, "name"),
            ("delete on a key", "<rule-list><name>oper-acl</name><rule><name nc:operation=\"delete\">read-all"
             "</name></rule></rule-list>", "bad-element", None, "key"),
            ("value the native model refuses", "<rule-list><name>oper-acl</name><rule><name>r</name>"
             "<action>allow</action></rule></rule-list>", "invalid-value", None, "action"),
            ("create of an existing rule", "<rule-list><name>oper-acl</name><rule nc:operation=\"create\">"
             "<name>read-all</name><access-operations>read</access-operations></rule></rule-list>", "data-exists",
             "/ietf-netconf-acm:nacm/rule-list[name='oper-acl']/rule[name='read-all']",
             "rule 'read-all' already exists"),
            ("create of an existing group", "<groups><group nc:operation=\"create\"><name>admin</name>"
             "<user-name>mallory</user-name></group></groups>", "data-exists",
             "/ietf-netconf-acm:nacm/groups/group[name='admin']", "group 'admin' already exists"),
            ("create of an existing rule list", "<rule-list nc:operation=\"create\"><name>oper-acl</name>"
             "<group>guest</group></rule-list>", "data-exists", "/ietf-netconf-acm:nacm/rule-list[name='oper-acl']",
             "rule-list 'oper-acl' already exists"),
            # What the native model cannot hold is refused, not stored narrowed or widened.
            ("notification rule", "<rule-list><name>oper-acl</name><rule><name>n</name><module-name>m</module-name>"
             "<notification-name>x</notification-name><action>permit</action></rule></rule-list>",
             "operation-not-supported",
             "/ietf-netconf-acm:nacm/rule-list[name='oper-acl']/rule[name='n']/notification-name",
             "the native rule has no rule type and applies to every operation of module 'm'"),
            # RFC 8341 reads a rule without access-operations as '*'; written whole (a create or a
            # replace) the native rule would get no flag and apply to no operation.
            ("replace of a rule list with a rule without access-operations",
             "<rule-list nc:operation=\"replace\"><name>oper-acl</name><group>oper</group><rule><name>r</name>"
             "<module-name>*</module-name><action>permit</action></rule></rule-list>", "operation-not-supported",
             "/ietf-netconf-acm:nacm/rule-list[name='oper-acl']/rule[name='r']",
             "has no access-operations, which RFC 8341 reads as '*' (every operation)"),
            ("replace of a rule without access-operations", "<rule-list><name>oper-acl</name>"
             "<rule nc:operation=\"replace\"><name>read-all</name><module-name>*</module-name><action>permit</action>"
             "</rule></rule-list>", "operation-not-supported",
             "/ietf-netconf-acm:nacm/rule-list[name='oper-acl']/rule[name='read-all']",
             "has no access-operations, which RFC 8341 reads as '*' (every operation)"),
            ("enable-nacm", "<enable-nacm>false</enable-nacm>", "operation-not-supported",
             "/ietf-netconf-acm:nacm/enable-nacm", "the native configuration keeps its own enable-nacm"),
            ("undeclared path prefix", "<rule-list><name>oper-acl</name><rule><name>p</name><path>/zz:top</path>"
             "<action>permit</action></rule></rule-list>", "invalid-value",
             "/ietf-netconf-acm:nacm/rule-list[name='oper-acl']/rule[name='p']/path",
             "prefix 'zz' is not declared"),
            ("delete of a missing rule", "<rule-list><name>oper-acl</name><rule nc:operation=\"delete\">"
             "<name>nope</name></rule></rule-list>", "data-missing",
             "/ietf-netconf-acm:nacm/rule-list[name='oper-acl']/rule[name='nope']", "does not exist"),
        ]
        for name, body, tag, path, text in cases:
            with self.subTest(name):
                error = self.refused(lambda: self.m.edit_config(target="running", config=config(body, " " + NC)))
                self.assertEqual(error.tag, tag, error.message)
                if path is not None:
                    self.assertEqual(error.path, path)
                self.assertIn(text, error.message)
                self.assertEqual(error.type, "application")

    def test_request_refusals(self):
        policy = config("<read-default>deny</read-default>")
        foreign = '<config xmlns="%s"><interfaces xmlns="urn:ietf:params:xml:ns:yang:ietf-interfaces"/></config>' % BASE
        cases = [
            ("foreign namespace", lambda: self.m.edit_config(target="running", config=foreign), "unknown-namespace"),
            ("continue-on-error", lambda: self.m.edit_config(target="running", config=policy,
                                                             error_option="continue-on-error"),
             "operation-not-supported"),
            ("copy-config", lambda: self.m.copy_config(source="running", target="running"),
             "operation-not-supported"),
            ("unlock without a lock", lambda: self.m.unlock(target="running"), "operation-failed"),
            ("kill of an unknown session", lambda: self.m.kill_session(session_id="9999"), "invalid-value"),
            ("kill of itself", lambda: self.m.kill_session(session_id=self.m.session_id), "invalid-value"),
        ]
        for name, call, tag in cases:
            with self.subTest(name):
                self.assertEqual(self.refused(call).tag, tag)
        # The session is still usable after every refusal.
        self.assertIsNotNone(reply_nacm(self.m.get_config(source="running")))

    def test_requests_that_do_not_parse(self):
        X = 'xmlns:x="urn:example:x"'
        RUNNING = "<target><running/></target>"
        POLICY = '<config><nacm xmlns="%s"><read-default>deny</read-default></nacm></config>' % IETF
        cases = [
            # (name, operation element, error-tag, error-info bad-element, bad-namespace)
            ("commit (no candidate)", "<commit/>", "operation-not-supported", None, None),
            ("discard-changes", "<discard-changes/>", "operation-not-supported", None, None),
            ("unknown operation of the base namespace", "<frobnicate/>", "operation-not-supported", None, None),
            ("element of a served module that is no operation", '<nacm xmlns="%s"/>' % IETF,
             "operation-not-supported", None, None),
            ("operation of an unknown namespace", '<x:reboot %s/>' % X, "unknown-namespace", "reboot",
             "urn:example:x"),
            ("unknown element in get-config", "<get-config><source><running/></source><bogus/></get-config>",
             "unknown-element", "bogus", None),
            ("unknown element deeper", "<lock><target><running/><extra/></target></lock>", "unknown-element",
             "extra", None),
            ("element of an unknown namespace in get-config",
             "<get-config><source><running/></source><x:foo %s/></get-config>" % X, "unknown-namespace", "foo",
             "urn:example:x"),
            ("get-config of candidate", "<get-config><source><candidate/></source></get-config>", "invalid-value",
             None, None),
            ("lock of startup", "<lock><target><startup/></target></lock>", "invalid-value", None, None),
            ("datastore name outside source and target", "<get-config><source><running/></source><candidate/>"
             "</get-config>", "unknown-element", "candidate", None),
            ("edit-config of candidate", "<edit-config><target><candidate/></target><config/></edit-config>",
             "invalid-value", None, None),
            ("copy-config to candidate (no copy-config)",
             "<copy-config><target><candidate/></target><source><running/></source></copy-config>",
             "operation-not-supported", None, None),
            ("edit-config from a URL", "<edit-config>%s<url>file:///tmp/c.xml</url></edit-config>" % RUNNING,
             "operation-not-supported", None, None),
            ("bad default-operation", "<edit-config>%s<default-operation>bogus</default-operation><config/>"
             "</edit-config>" % RUNNING, "invalid-value", None, None),
            ("session-id that is no number", "<kill-session><session-id>abc</session-id></kill-session>",
             "invalid-value", None, None),
            # The name of a datastore or a url is an unknown element outside source, target and the
            # content of an edit-config.
            ("url in get", "<get><url>file:///tmp/c.xml</url></get>", "unknown-element", "url", None),
            ("datastore name in get", "<get><candidate/></get>", "unknown-element", "candidate", None),
            # A mandatory parameter left out, or a parameter given twice: nothing is done.
            ("edit-config without a target", "<edit-config>%s</edit-config>" % POLICY, "missing-element", "target",
             None),
            ("edit-config without a config", "<edit-config>%s</edit-config>" % RUNNING, "missing-element", "config",
             None),
            ("edit-config with an empty target", "<edit-config><target/>%s</edit-config>" % POLICY,
             "missing-element", "running", None),
            ("lock without a target", "<lock/>", "missing-element", "target", None),
            ("unlock without a target", "<unlock/>", "missing-element", "target", None),
            ("get-config without a source", "<get-config/>", "missing-element", "source", None),
            ("validate without a source", "<validate/>", "missing-element", "source", None),
            ("kill-session without a session-id", "<kill-session/>", "missing-element", "session-id", None),
            ("get-config with two sources", "<get-config><source><running/></source><source><running/></source>"
             "</get-config>", "bad-element", "source", None),
            ("get with two filters", '<get><filter type="subtree"/><filter type="subtree"/></get>', "bad-element",
             "filter", None),
            ("edit-config with two configs", "<edit-config>%s%s%s</edit-config>" % (RUNNING, POLICY, POLICY),
             "bad-element", "config", None),
            ("edit-config with two default-operations", "<edit-config>%s<default-operation>merge</default-operation>"
             "<default-operation>none</default-operation>%s</edit-config>" % (RUNNING, POLICY), "bad-element",
             "default-operation", None),
            ("running given twice", "<lock><target><running/><running/></target></lock>", "bad-element", "running",
             None),
        ]
        for name, operation, tag, element, namespace in cases:
            with self.subTest(name):
                op = to_ele('<wrap xmlns="%s">%s</wrap>' % (BASE, operation))[0]
                error = self.refused(lambda: self.m.dispatch(op))
                self.assertEqual((error.tag, error.type), (tag, "protocol"), error.message)
                self.assertTrue(error.message)
                info = ET.fromstring(error.info) if error.info else ET.Element("error-info")
                self.assertEqual(info.findtext("{%s}bad-element" % BASE), element)
                self.assertEqual(info.findtext("{%s}bad-namespace" % BASE), namespace)
                self.assertIsNotNone(reply_nacm(self.m.get_config(source="running")))
        # No lock was taken by a lock without its target.
        self.assertEqual(self.refused(lambda: self.m.unlock(target="running")).tag, "operation-failed")


if __name__ == "__main__":
    unittest.main()
