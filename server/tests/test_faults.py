"""Load, faults and bad input: concurrent sessions, SIGKILL while storing, an unwritable or full
datastore, start-up refusals, and malformed NETCONF over a raw SSH channel."""
import logging
import os
import random
import resource
import subprocess
import threading
import time
import unittest
import xml.etree.ElementTree as ET

import paramiko
from ncclient.operations.rpc import RPCError

from device import (BASE, IETF, NATIVE, SERVER, Device, Keys, config, example, free_port, i, native_rules, reply_nacm)

keys = None


def setUpModule():
    global keys
    keys = Keys()


def tearDownModule():
    keys.close()


def add_rules(m, rule_list, names):
    body = "".join("<rule><name>%s</name><module-name>*</module-name><access-operations>read</access-operations>"
                   "<action>permit</action></rule>" % name for name in names)
    m.edit_config(target="running", config=config("<rule-list><name>%s</name>%s</rule-list>" % (rule_list, body)))


class Concurrency(unittest.TestCase):
    WRITERS, EDITS = 6, 8

    def test_no_lost_update_and_no_half_edit_read(self):
        device = Device(keys, running=example("native-config.xml")).start()
        failures = []
        done = threading.Event()

        def writer(w):
            try:
                with device.connect("alice") as m:
                    for e in range(self.EDITS):   # each edit adds a pair of rules
                        add_rules(m, "oper-acl", ["w%d-e%d-a" % (w, e), "w%d-e%d-b" % (w, e)])
            except Exception as error:  # noqa: BLE001 - reported below
                failures.append("writer %d: %r" % (w, error))

        def reader():
            try:
                with device.connect("bob") as m:
                    while not done.is_set():
                        nacm = reply_nacm(m.get_config(source="running"))
                        names = {r.findtext(i("name")) for r in nacm.iter("{%s}rule" % IETF)}
                        for name in names:
                            if name.endswith("-a") and name[:-1] + "b" not in names:
                                failures.append("a read saw half of an edit: " + name)
            except Exception as error:  # noqa: BLE001
                failures.append("reader: %r" % error)

        threads = [threading.Thread(target=writer, args=(w,)) for w in range(self.WRITERS)]
        threads += [threading.Thread(target=reader) for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads[:self.WRITERS]:
            t.join()
        done.set()
        for t in threads[self.WRITERS:]:
            t.join()
        try:
            self.assertEqual(failures, [])
            rules = native_rules(device.native(), "oper-acl")
            expected = {"w%d-e%d-%s" % (w, e, s) for w in range(self.WRITERS) for e in range(self.EDITS)
                        for s in "ab"}
            self.assertEqual(expected - set(rules), set())
            self.assertEqual(len(rules), 5 + len(expected))
        finally:
            device.stop()


def generated_native(rules):
    """A generated native configuration (the benchmark generator), so that each store takes a while."""
    gen = os.path.join(os.path.dirname(SERVER), "ymap-nacm-gen")
    return subprocess.run([gen, "native", "--rules", str(rules)], check=True, capture_output=True,
                          text=True).stdout


class Durability(unittest.TestCase):
    ROUNDS = 15

    def setUp(self):
        # The kills reset the client's connection, which paramiko reports on standard error.
        self.paramiko_level = logging.getLogger("paramiko").level
        logging.getLogger("paramiko").setLevel(logging.CRITICAL)

    def tearDown(self):
        logging.getLogger("paramiko").setLevel(self.paramiko_level)

    def test_sigkill_while_storing_keeps_the_last_acknowledged_configuration(self):
        # 2,000 stored rules: each commit validates and writes about 1 MB, so that many kills land
        # while the file is being written.
        # alice is in no group of the generated policy: she edits as the recovery user.
        device = Device(keys, running=generated_native(2000), extra_args=["--recovery-user", "alice"])
        acknowledged = []
        for round_ in range(self.ROUNDS):
            device.start()
            in_flight = []
            stop = threading.Event()
            first_acknowledged = threading.Event()

            def edit_loop():
                try:
                    with device.connect() as m:
                        m.timeout = 60   # the round's first edit: a loaded machine may take long
                        k = 0
                        while not stop.is_set():
                            name = "r%d-%d" % (round_, k)
                            in_flight[:] = [name]
                            add_rules(m, "durable-acl", [name])
                            acknowledged.append(name)
                            in_flight[:] = []
                            first_acknowledged.set()
                            m.timeout = 2    # the reply that the kill cuts off is not waited for long
                            k += 1
                except Exception:  # noqa: BLE001 - the kill ends the session mid-edit
                    pass
                first_acknowledged.set()

            t = threading.Thread(target=edit_loop)
            t.start()
            # The kill falls at a random moment after the round's first acknowledged edit, so that on
            # a slow or loaded machine too every round has commits before the kill and one in flight.
            self.assertTrue(first_acknowledged.wait(120), "no edit was acknowledged within 120 s")
            time.sleep(random.uniform(0.05, 0.5))
            device.kill()
            stop.set()
            t.join()
            # Restarting checks the file: a torn one would be refused at start.
            rules = native_rules(device.native(), "durable-acl") or []
            self.assertEqual(rules[:len(acknowledged)], acknowledged)
            extra = rules[len(acknowledged):]
            self.assertIn(extra, ([], in_flight), "only the edit in flight may be stored unacknowledged")
            acknowledged.extend(extra)
        self.assertGreaterEqual(len(acknowledged), self.ROUNDS)
        device.start()
        self.assertEqual([f for f in os.listdir(device.datastore) if f != "running.xml"], [])
        with device.connect() as m:
            flt = ("subtree", '<nacm xmlns="%s"><rule-list><name>durable-acl</name></rule-list></nacm>' % IETF)
            got = [r.findtext(i("name")) for r in reply_nacm(m.get_config("running", flt)).iter("{%s}rule" % IETF)]
        self.assertEqual(got, acknowledged)
        device.stop()


def as_nobody():
    os.setgroups([])
    os.setgid(65534)
    os.setuid(65534)


class StorageFaults(unittest.TestCase):
    """An edit that cannot be stored is refused, and the stored file and the served configuration stay
    as they were: on the first commit, and on one after commits that wrote over the previous file."""

    def refused_and_kept(self, m, device, rule):
        before = device.native_bytes()
        with self.assertRaises(RPCError) as caught:
            add_rules(m, "fault-acl", [rule])
        self.assertEqual(caught.exception.tag, "operation-failed")
        self.assertIn("cannot store the configuration", caught.exception.message)
        self.assertEqual(device.native_bytes(), before)
        # The configuration in memory is the stored one, and the device goes on serving.
        self.assertNotIn(rule, m.get_config(source="running").xml)
        return before

    def write_over(self, m, device):
        """Commits until one has written over the file of the configuration before the committed one
        (the file found at start is never written over: the third commit writes over the first's)."""
        add_rules(m, "warm-acl", ["w1"])
        first = os.open(device.path, os.O_PATH)    # no reader, and its inode number stays its own
        try:
            add_rules(m, "warm-acl", ["w2"])
            add_rules(m, "warm-acl", ["w3"])
            if os.stat(device.path).st_ino != os.fstat(first).st_ino:
                self.skipTest("this file system grants no file leases: the device never writes over a file here")
        finally:
            os.close(first)

    def run_case(self, device, break_storage, after_write_over):
        device.start()
        try:
            with device.connect() as m:
                if after_write_over:
                    self.write_over(m, device)
                undo = break_storage()
                before = self.refused_and_kept(m, device, "x" * 4000)
                if undo:
                    undo()
                    # Storage back: the next edit is stored whole.
                    add_rules(m, "fault-acl", ["after"])
                    self.assertEqual(native_rules(device.native(), "fault-acl"), ["after"])
                    before = device.native_bytes()
        finally:
            device.stop()
        self.assertEqual(device.native_bytes(), before)
        self.assertEqual(os.listdir(device.datastore), ["running.xml"])

    def unwritable_device(self, at_start):
        device = Device(keys, running=example("native-config.xml"))
        os.chmod(keys.dir.name, 0o755)
        if os.geteuid() == 0:   # root writes anywhere: the device runs as nobody instead
            device.preexec = as_nobody
            os.chown(device.datastore, 65534, 65534)
        os.chmod(device.path, 0o644)

        def make_unwritable():
            os.chmod(device.datastore, 0o555)
            return None if at_start else lambda: os.chmod(device.datastore, 0o755)
        if at_start:
            make_unwritable()
            os.chmod(device.path, 0o444)
            return device, lambda: None
        return device, make_unwritable

    def full_disk_device(self):
        device = Device(keys, running=example("native-config.xml"))
        # A file-size limit stands for the full disk: room for the three small edits, not the large one.
        limit = len(device.native_bytes()) + 2000
        device.preexec = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        return device, lambda: None

    def test_storage_faults(self):
        cases = [
            ("unwritable folder at start", lambda: self.unwritable_device(True), False),
            ("folder made unwritable after write-over", lambda: self.unwritable_device(False), True),
            ("full disk on the first commit", self.full_disk_device, False),
            ("full disk after write-over", self.full_disk_device, True),
        ]
        for name, make, after_write_over in cases:
            with self.subTest(name):
                device, break_storage = make()
                self.run_case(device, break_storage, after_write_over)


class StartRefusals(unittest.TestCase):
    def run_device(self, args, datastore=None):
        command = [SERVER] + args
        return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)

    def base_args(self, datastore, **over):
        args = {"--listen": "127.0.0.1:%d" % free_port(), "--datastore": datastore, "--host-key": keys.host,
                "--user": "alice=%s.pub" % keys.users["alice"]}
        args.update(over)
        out = []
        for k, v in args.items():
            if v is not None:
                out += [k, v]
        return out

    def test_bad_stored_configuration(self):
        cases = [
            ("not XML", "<nacm xmlns=\"%s\"><groups>" % "http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg",
             "not a valid native configuration"),
            ("unknown element", "<nacm xmlns=\"http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg\">"
             "<bogus/></nacm>", "not a valid native configuration"),
            ("invalid value", "<nacm xmlns=\"http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg\">"
             "<read-default>maybe</read-default></nacm>", "not a valid native configuration"),
            ("IETF data stored natively", example("ietf-policy.xml"), "not a valid native configuration"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                device = Device(keys, running=text)
                result = self.run_device(self.base_args(device.datastore))
                self.assertEqual(result.returncode, 3, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertIn(device.path, result.stderr)
                self.assertEqual(device.native_bytes(), text.encode())
                self.assertEqual(result.stdout, "")

    def test_unreadable_stored_configuration(self):
        device = Device(keys)
        os.mkdir(device.path)           # a folder where the file should be: it cannot be read
        result = self.run_device(self.base_args(device.datastore))
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn("cannot read " + device.path, result.stderr)

    def test_datastore_in_use_by_another_device(self):
        # An operator's file named like the device's temporary files is never removed.
        device = Device(keys, running=example("native-config.xml"))
        kept = os.path.join(device.datastore, ".running.xml.orig")
        with open(kept, "w") as f:
            f.write("the operator's copy")
        device.start()
        try:
            with device.connect() as m:
                add_rules(m, "first-acl", ["a1"])
                add_rules(m, "first-acl", ["a2"])   # the file before is kept for the next commit
                files = sorted(os.listdir(device.datastore))
                stored = device.native_bytes()
                result = self.run_device(self.base_args(device.datastore))
                self.assertEqual(result.returncode, 3, result.stderr)
                self.assertIn("the datastore folder %s is in use by another ymap-nacmd" % device.datastore,
                              result.stderr)
                self.assertEqual(result.stdout, "")
                # The refused device touched nothing, and the first one's edits go on being stored.
                self.assertEqual(sorted(os.listdir(device.datastore)), files)
                self.assertEqual(device.native_bytes(), stored)
                add_rules(m, "first-acl", ["a3"])
                self.assertEqual(native_rules(device.native(), "first-acl"), ["a1", "a2", "a3"])
        finally:
            device.stop()
        with open(kept) as f:
            self.assertEqual(f.read(), "the operator's copy")
        self.assertEqual(sorted(os.listdir(device.datastore)), [".running.xml.orig", "running.xml"])
        # Once the first device has stopped, the folder is free again.
        device.start()
        device.stop()

    def test_usage_and_start_errors(self):
        datastore = Device(keys).datastore
        cases = [
            ("no listen address", {"--listen": None}, 2, "--listen ADDR:PORT is required"),
            ("bad port", {"--listen": "127.0.0.1:0"}, 2, "port from 1 to 65535"),
            ("no users", {"--user": None}, 2, "--user"),
            ("user without key file", {"--user": "alice"}, 2, "NAME=PUBKEY_FILE"),
            ("recovery user without a key", {"--recovery-user": "root"}, 2, "--recovery-user root has no key"),
            ("missing plug-in", {"--plugin": "/nonexistent/libymap_ietf_nacm.so"}, 4, "cannot load the plug-in"),
            ("missing host key", {"--host-key": "/nonexistent/key"}, 4, "cannot read the host key"),
            ("missing public key", {"--user": "alice=/nonexistent.pub"}, 4, "public key /nonexistent.pub"),
            ("missing datastore folder", {"--datastore": "/nonexistent/ds"}, 3, "does not exist"),
        ]
        for name, over, status, message in cases:
            with self.subTest(name):
                result = self.run_device(self.base_args(datastore, **over))
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)
        self.assertEqual(os.listdir(datastore), [])


class RawChannel:
    """A NETCONF session over paramiko, bytes as they are, for input no client library would send."""

    def __init__(self, device, v11):
        self.client = paramiko.SSHClient()
        self.client.set_missing_host_key_policy(paramiko.AutoAddPolicy())
        self.client.connect("127.0.0.1", port=device.port, username="alice", key_filename=keys.users["alice"],
                            look_for_keys=False, allow_agent=False)
        self.channel = self.client.get_transport().open_session()
        self.channel.invoke_subsystem("netconf")
        self.channel.settimeout(10)
        self.read_until(b"]]>]]>")
        caps = "<capability>urn:ietf:params:netconf:base:1.0</capability>"
        if v11:
            caps += "<capability>urn:ietf:params:netconf:base:1.1</capability>"
        self.send(('<hello xmlns="%s"><capabilities>%s</capabilities></hello>]]>]]>' % (BASE, caps)).encode())

    def send(self, data):
        self.channel.sendall(data)

    def read_until(self, end):
        data = b""
        while end not in data:
            got = self.channel.recv(65536)
            if not got:
                return data + b"<closed>"
            data += got
        return data

    def close(self):
        self.client.close()


GET = ('<rpc message-id="%d" xmlns="' + BASE + '"><get-config><source><running/></source><filter type="subtree">'
       '<nacm xmlns="' + IETF + '"><read-default/></nacm></filter></get-config></rpc>')


class BadInput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.device = Device(keys, running=example("native-config.xml")).start()

    @classmethod
    def tearDownClass(cls):
        cls.device.stop()

    def assert_serving(self):
        with self.device.connect() as m:
            self.assertEqual(reply_nacm(m.get_config(source="running")).findtext(i("read-default")), "permit")

    def test_bad_messages_answered_and_session_kept(self):
        cases = [
            ("malformed XML", b'<rpc message-id="1" xmlns="%s"><get-config><source><running/></source></get-config>'
             % BASE.encode(), b"<error-tag>malformed-message</error-tag>"),
            ("message cut short", b'<rpc message-id="1" xmlns="%s"><get-config><sourc' % BASE.encode(),
             b"<error-tag>malformed-message</error-tag>"),
            ("unknown element", b'<rpc message-id="1" xmlns="%s"><get-config><source><running/></source><bogus/>'
             b'</get-config></rpc>' % BASE.encode(), b"<error-tag>unknown-element</error-tag>"),
            ("unknown namespace", b'<rpc message-id="1" xmlns="%s"><foo xmlns="urn:example:x"/></rpc>' % BASE.encode(),
             b"<error-tag>unknown-namespace</error-tag>"),
            ("no operation", b'<rpc message-id="1" xmlns="%s"/>' % BASE.encode(), b"<rpc-error>"),
            ("operation without a namespace", b'<rpc message-id="1" xmlns="%s"><get xmlns=""/></rpc>' % BASE.encode(),
             b"<error-tag>operation-not-supported</error-tag>"),
            ("xpath filter", b'<rpc message-id="1" xmlns="%s"><get-config><source><running/></source>'
             b'<filter type="xpath" select="/nacm"/></get-config></rpc>' % BASE.encode(),
             b"<error-tag>operation-not-supported</error-tag>"),
            # Well-formed XML that is no valid rpc message, answered with its message-id.
            ("text inside the rpc", b'<rpc message-id="7" xmlns="%s">hello<get/></rpc>' % BASE.encode(),
             (b'message-id="7"', b"<error-tag>malformed-message</error-tag>", b"<error-type>rpc</error-type>")),
            ("document type declaration", b'<!DOCTYPE rpc><rpc message-id="8" xmlns="%s"><get/></rpc>'
             % BASE.encode(), (b'message-id="8"', b"<error-tag>malformed-message</error-tag>")),
            ("text after the operation", b'<rpc message-id="9" xmlns="%s"><get/>tail</rpc>' % BASE.encode(),
             (b'message-id="9"', b"<error-tag>malformed-message</error-tag>")),
            # An rpc without a message-id is not run (no data), and told so.
            ("no message-id", b'<rpc xmlns="%s"><get/></rpc>' % BASE.encode(),
             (b"<error-tag>missing-attribute</error-tag>", b"<error-type>rpc</error-type>",
              b"<bad-attribute>message-id</bad-attribute>", b"<bad-element>rpc</bad-element>"), (b"<data", b"<ok")),
            ("no message-id and text inside", b'<rpc xmlns="%s">hello<get/></rpc>' % BASE.encode(),
             (b"<error-tag>missing-attribute</error-tag>", b"<bad-attribute>message-id</bad-attribute>"),
             (b"<data", b"message-id=")),
        ]
        raw = RawChannel(self.device, v11=False)
        try:
            for name, message, expected, *refused in cases:
                with self.subTest(name):
                    raw.send(message + b"]]>]]>")
                    reply = raw.read_until(b"]]>]]>")
                    for text in (expected,) if isinstance(expected, bytes) else expected:
                        self.assertIn(text, reply)
                    for text in refused[0] if refused else ():
                        self.assertNotIn(text, reply)
                    raw.send((GET % 2).encode() + b"]]>]]>")
                    self.assertIn(b"<read-default>permit</read-default>", raw.read_until(b"]]>]]>"))
        finally:
            raw.close()

    def test_prefix_declared_on_a_rule_path_is_kept(self):
        # Sent as written: a client library may drop a declaration whose prefix is used only in text.
        edit = ('<rpc message-id="3" xmlns="%s"><edit-config><target><running/></target><config><nacm xmlns="%s">'
                '<rule-list><name>oper-acl</name><rule><name>own-groups</name><module-name>*</module-name>'
                '<path xmlns:n="%s">/n:nacm/n:groups</path><access-operations>read</access-operations>'
                '<action>permit</action></rule></rule-list></nacm></config></edit-config></rpc>]]>]]>'
                % (BASE, IETF, IETF))
        raw = RawChannel(self.device, v11=False)
        try:
            raw.send(edit.encode())
            self.assertIn(b"<ok/>", raw.read_until(b"]]>]]>"))
        finally:
            raw.close()
        stored = self.device.native_bytes()
        for rule in ET.fromstring(stored).iter("{%s}rule" % NATIVE):
            if rule.findtext("{%s}rule-name" % NATIVE) == "own-groups":
                value = rule.findtext("{%s}rule-type/{%s}value" % (NATIVE, NATIVE))
        prefix = value.split(":")[0].lstrip("/")
        self.assertEqual(value, "/%s:nacm/%s:groups" % (prefix, prefix))
        self.assertIn(('xmlns:%s="%s"' % (prefix, IETF)).encode(), stored)

    def test_wrong_framing_ends_only_that_session(self):
        frames = [b"\n#zz\nabc", b"\n#0\n", b"\n#12345678901\n", b"<rpc/>]]>]]>", b"\n#3\nabc\n#x\n"]
        for frame in frames:
            with self.subTest(frame):
                raw = RawChannel(self.device, v11=True)
                try:
                    raw.send(frame)
                    self.assertTrue(raw.read_until(b"\n##\n").endswith(b"<closed>"))
                finally:
                    raw.close()
                self.assert_serving()
        self.device.expected.append("netconf error: session")

    def test_oversized_message(self):
        # Chunks of 4 MiB, 36 MiB in all: over the 32 MiB a message may have.
        raw = RawChannel(self.device, v11=True)
        try:
            try:
                chunk = b"\n#4194304\n" + b"<a>" * (4194304 // 3) + b"<a"[:4194304 % 3]
                for _ in range(9):
                    raw.send(chunk)
            except OSError:
                pass                      # the device closed the session
            self.assertTrue(raw.read_until(b"\n##\n").endswith(b"<closed>"))
        finally:
            raw.close()
        self.assert_serving()
        self.device.expected.append("netconf error: session")


if __name__ == "__main__":
    unittest.main()
