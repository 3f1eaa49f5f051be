"""Access control enforced by the device over a real NETCONF client: users of different groups, the
counters of denials, a change of policy seen by every session on its next request, and the recovery
user.  The policy is fixtures/enforced-policy.xml, stored natively through the plug-in."""
import os
import tempfile
import subprocess
import unittest
import xml.etree.ElementTree as ET

from ncclient.operations.rpc import RPCError

from device import BASE, IETF, SERVER, Device, Keys, config, i, native_users, reply_nacm

HERE = os.path.dirname(os.path.abspath(__file__))
keys = None
native_policy = None


def to_native(fixture):
    translator = os.path.join(os.path.dirname(SERVER), "ymap-nacm")
    done = subprocess.run([translator, "to-native", os.path.join(HERE, "fixtures", fixture)],
                          check=True, capture_output=True, text=True)
    assert done.stderr == "", done.stderr
    return done.stdout


def setUpModule():
    global keys, native_policy
    # alice is an administrator, carol is limited, erin is in no group, root is only ever the
    # recovery user.
    keys = Keys(users=("alice", "carol", "erin", "root"))
    native_policy = to_native("enforced-policy.xml")


def tearDownModule():
    keys.close()


def start(recovery=None, running=None):
    args = ["--recovery-user", recovery] if recovery else []
    device = Device(keys, running=running or native_policy, extra_args=args).start()
    device.expected.append("access denied to ")   # each denial is logged with its rule
    return device


def children(nacm):
    return [] if nacm is None else sorted(c.tag.split("}")[1] for c in nacm)


def counters(m):
    nacm = reply_nacm(m.get())
    return int(nacm.findtext(i("denied-operations"))), int(nacm.findtext(i("denied-data-writes")))


ADD_ZED = "<groups><group><name>limited</name><user-name>zed</user-name></group></groups>"
ZED_PATH = "/ietf-netconf-acm:nacm/groups/group[name='limited']/user-name[.='zed']"


class Users(unittest.TestCase):
    """One device; no test here changes the stored policy."""

    @classmethod
    def setUpClass(cls):
        cls.device = start()

    @classmethod
    def tearDownClass(cls):
        cls.device.stop()

    def denied(self, call):
        before = self.device.native_bytes()
        with self.assertRaises(RPCError) as caught:
            call()
        self.assertEqual(caught.exception.tag, "access-denied")
        self.assertEqual(self.device.native_bytes(), before)
        return caught.exception

    def test_reads_are_pruned_of_what_the_user_may_not_read(self):
        with self.device.connect("alice") as m:
            everything = children(reply_nacm(m.get()))
            self.assertEqual(everything.count("rule-list"), 2)
            self.assertIn("denied-operations", everything)
        with self.device.connect("carol") as m:
            # nacm is readable by rule read-nacm, its rule lists hidden by hide-rules.
            self.assertEqual(children(reply_nacm(m.get())), [c for c in everything if c != "rule-list"])
            config_part = children(reply_nacm(m.get_config("running")))
            self.assertIn("groups", config_part)
            self.assertNotIn("rule-list", config_part)
            self.assertNotIn("denied-operations", config_part)
            # Filters select from what she may read, so a content match on hidden data finds nothing.
            hidden = ('<nacm xmlns="%s"><rule-list><name>admin-acl</name></rule-list></nacm>' % IETF,
                      '<nacm xmlns="%s"><rule-list><rule><name>permit-all</name></rule></rule-list></nacm>' % IETF)
            for flt in hidden:
                with self.subTest(flt):
                    self.assertEqual(children(reply_nacm(m.get_config("running", ("subtree", flt)))), [])

    def test_limited_user_is_refused_an_edit_of_nacm(self):
        with self.device.connect("carol") as m:
            error = self.denied(lambda: m.edit_config(target="running", config=config(ADD_ZED)))
            self.assertEqual(error.path, ZED_PATH)
            self.assertEqual(error.type, "application")
            error = self.denied(lambda: m.lock(target="running"))   # rule deny-lock
            self.assertEqual(error.type, "protocol")
            self.assertIn("deny-lock", self.device.stderr())

    def test_each_denial_is_counted(self):
        with self.device.connect("alice") as admin, self.device.connect("carol") as m:
            operations, writes = counters(admin)
            self.denied(lambda: m.lock(target="running"))
            self.assertEqual(counters(admin), (operations + 1, writes))
            self.denied(lambda: m.edit_config(target="running", config=config(ADD_ZED)))
            self.denied(lambda: m.edit_config(target="running", config=config(ADD_ZED), test_option="test-only"))
            self.assertEqual(counters(admin), (operations + 1, writes + 2))

    def test_user_in_no_group(self):
        # erin gets the defaults: exec permitted, writes denied, nacm unreadable, and the operations
        # marked default-deny-all denied.
        with self.device.connect("erin") as m:
            self.assertIsNone(reply_nacm(m.get_config("running")))
            self.assertIsNone(reply_nacm(m.get()))
            m.lock(target="running")
            m.unlock(target="running")
            rows = [
                ("edit of nacm", lambda: m.edit_config(target="running", config=config(ADD_ZED)), ZED_PATH),
                ("edit of a default", lambda: m.edit_config(
                    target="running", config=config("<read-default>deny</read-default>")),
                 "/ietf-netconf-acm:nacm/read-default"),
                ("kill-session", lambda: m.kill_session(session_id="1"), None),
            ]
            for name, call, path in rows:
                with self.subTest(name):
                    error = self.denied(call)
                    if path is not None:
                        self.assertEqual(error.path, path)


class HiddenData(unittest.TestCase):
    """What carol may not read stays out of her replies and her errors (fixtures/hidden-data-policy.xml)."""

    @classmethod
    def setUpClass(cls):
        cls.device = start(running=to_native("hidden-data-policy.xml"))

    @classmethod
    def tearDownClass(cls):
        cls.device.stop()

    def test_rule_paths_are_hidden_from_reads(self):
        with self.device.connect("alice") as m:
            self.assertEqual(len(reply_nacm(m.get_config("running")).findall(i("rule-list/rule/path"))), 4)
        path_filter = ("subtree", '<nacm xmlns="%s"><rule-list><rule><path/></rule></rule-list></nacm>' % IETF)
        with self.device.connect("carol") as m:
            for name, call in (("get-config", lambda: m.get_config("running")), ("get", lambda: m.get()),
                               ("a filter for the paths", lambda: m.get_config("running", path_filter))):
                with self.subTest(name):
                    nacm = reply_nacm(call())
                    paths = [] if nacm is None else nacm.findall(i("rule-list/rule/path"))
                    self.assertEqual(paths, [])
            nacm = reply_nacm(m.get_config("running"))
            self.assertEqual([r.findtext(i("name")) for r in nacm.findall(i("rule-list/rule"))],
                             ["permit-all", "hide-paths", "hide-admin", "change-groups", "read-nacm"])
            self.assertEqual([g.findtext(i("name")) for g in nacm.findall(i("groups/group"))], ["limited"])

    def test_a_rule_testing_an_untyped_path_in_a_predicate_hides_that_rule(self):
        with open(os.path.join(HERE, "fixtures", "hidden-data-policy.xml")) as f:
            policy = f.read().replace("<path>/nacm/rule-list/rule/path</path>",
                                      "<path>/nacm/rule-list/rule[path='/nacm/groups']</path>")
        with tempfile.NamedTemporaryFile("w", suffix=".xml", delete=False) as f:
            f.write(policy)
        try:
            native = to_native(f.name)  # an absolute path: joined to the fixtures folder, it stays itself
        finally:
            os.unlink(f.name)
        device = start(running=native)
        try:
            with device.connect("carol") as m:
                nacm = reply_nacm(m.get_config("running"))
                self.assertEqual([r.findtext(i("name")) for r in nacm.findall(i("rule-list/rule"))],
                                 ["permit-all", "hide-paths", "hide-admin", "read-nacm"])
        finally:
            device.stop()

    def test_a_refused_replace_names_her_own_node(self):
        only_limited = "<group><name>limited</name><user-name>carol</user-name></group>"
        rows = [
            ("replace", '<groups nc:operation="replace">%s</groups>' % only_limited),
            ("delete", '<groups nc:operation="delete"/>'),
        ]
        for name, body in rows:
            with self.subTest(name), self.device.connect("carol") as m:
                before = self.device.native_bytes()
                with self.assertRaises(RPCError) as caught:
                    m.edit_config(target="running", config=config(body))
                error = caught.exception
                self.assertEqual(error.tag, "access-denied")
                self.assertEqual(error.path, "/ietf-netconf-acm:nacm/groups")
                self.assertNotIn("admin", ET.tostring(error.xml).decode() if not isinstance(error.xml, str)
                                 else error.xml)
                self.assertEqual(self.device.native_bytes(), before)
        # The log, for the operator, names the node that was denied.
        self.assertIn("access denied to delete of /ietf-netconf-acm:nacm/groups/group[name='admin']: deny by rule "
                      "'hide-admin' of rule list 'limited-acl'", self.device.stderr())


class PolicyChanges(unittest.TestCase):
    """Each test on its own device: they change the policy."""

    def setUp(self):
        self.device = start(recovery="root")

    def tearDown(self):
        self.device.stop()

    def test_administrator_edit_applies_to_open_sessions(self):
        with self.device.connect("carol") as limited, self.device.connect("alice") as admin:
            self.assertRaises(RPCError, limited.edit_config, target="running", config=config(ADD_ZED))
            admin.edit_config(target="running",
                              config=config("<groups><group><name>admin</name><user-name>carol</user-name>"
                                            "</group></groups>"))
            self.assertEqual(native_users(self.device.native(), "admin"), ["alice", "carol"])
            limited.edit_config(target="running", config=config(ADD_ZED))   # the same session, now admin
            self.assertEqual(native_users(self.device.native(), "limited"), ["carol", "zed"])

    def test_self_lock_out_is_applied_then_enforced_and_the_recovery_user_gets_in(self):
        lock_out = config('<exec-default>deny</exec-default><rule-list nc:operation="delete"><name>admin-acl</name>'
                          '</rule-list>', ' xmlns:nc="%s"' % BASE)
        with self.device.connect("alice") as m:
            m.edit_config(target="running", config=lock_out)
            for call in (lambda: m.get_config("running"), lambda: m.get(),
                         lambda: m.edit_config(target="running", config=config(ADD_ZED))):
                with self.assertRaises(RPCError) as caught:
                    call()
                self.assertEqual(caught.exception.tag, "access-denied")
        with self.device.connect("carol") as m:
            self.assertRaises(RPCError, m.get_config, "running")
        with self.device.connect("root") as m:
            self.assertEqual(reply_nacm(m.get_config("running")).findtext(i("exec-default")), "deny")
            m.edit_config(target="running", config=config(
                "<exec-default>permit</exec-default><rule-list><name>admin-acl</name><group>admin</group>"
                "<rule><name>permit-all</name><access-operations>*</access-operations><action>permit</action>"
                "</rule></rule-list>"))
        log = self.device.stderr()
        self.assertIn("(root): recovery session, edit-config without access control: ", log)
        self.assertIn("<exec-default>permit</exec-default>", log)
        with self.device.connect("alice") as m:
            m.edit_config(target="running", config=config(ADD_ZED))
        self.assertEqual(native_users(self.device.native(), "limited"), ["carol", "zed"])


if __name__ == "__main__":
    unittest.main()
