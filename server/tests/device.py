"""Test support: a ymap-nacmd started on 127.0.0.1 on a free port with keys made for the test, an
ncclient session to it, and readers of its native running.xml and of IETF replies."""
import os
import signal
import socket
import subprocess
import tempfile
import time
import xml.etree.ElementTree as ET

from ncclient import manager

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SERVER = os.environ.get("YMAP_NACMD", os.path.join(ROOT, "build", "lib", "ymap-nacmd"))
EXAMPLES = os.path.join(ROOT, "examples")

IETF = "urn:ietf:params:xml:ns:yang:ietf-netconf-acm"
NATIVE = "http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg"
BASE = "urn:ietf:params:xml:ns:netconf:base:1.0"

# Lines the device writes in normal operation; anything else on its standard error fails the test.
NORMAL_LINES = ("listening on", "session ", "stopped")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def keygen(path):
    subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path], check=True,
                   stdout=subprocess.DEVNULL)


class Keys:
    """A host key and one key per user, made once per test module; the datastores of the module's
    devices live in the same folder, removed by close()."""

    def __init__(self, users=("alice", "bob", "carol")):
        self.dir = tempfile.TemporaryDirectory(prefix="ymapd-keys-")
        os.chmod(self.dir.name, 0o755)
        self.host = os.path.join(self.dir.name, "host")
        keygen(self.host)
        self.users = {}
        for user in users:
            path = os.path.join(self.dir.name, user)
            keygen(path)
            self.users[user] = path
        for name in os.listdir(self.dir.name):
            os.chmod(os.path.join(self.dir.name, name), 0o644)

    def close(self):
        self.dir.cleanup()


class Device:
    """One device process.  `running` is the initial content of running.xml (None: no file)."""

    def __init__(self, keys, running=None, datastore=None, extra_args=(), preexec=None, user_id=None):
        self.keys = keys
        if datastore is None:
            datastore = tempfile.mkdtemp(prefix="datastore-", dir=keys.dir.name)
        self.datastore = datastore
        self.path = os.path.join(datastore, "running.xml")
        if running is not None:
            with open(self.path, "w") as f:
                f.write(running)
        self.extra_args = list(extra_args)
        self.preexec = preexec
        self.user_id = user_id
        self.process = None
        self.port = None
        self.expected = []   # substrings of extra lines a test expects on standard error
        self.log_path = os.path.join(keys.dir.name, "device-%d.log" % id(self))

    def command(self):
        args = [SERVER, "--listen", "127.0.0.1:%d" % self.port, "--datastore", self.datastore,
                "--host-key", self.keys.host]
        for user, key in self.keys.users.items():
            args += ["--user", "%s=%s.pub" % (user, key)]
        return args + self.extra_args

    def start(self, wait=True):
        self.port = free_port()
        self.log = open(self.log_path, "w+")
        def prepare():
            if self.preexec:
                self.preexec()
            if self.user_id is not None:
                os.setgid(self.user_id[1])
                os.setgroups([])
                os.setuid(self.user_id[0])
        self.process = subprocess.Popen(self.command(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=self.log, preexec_fn=prepare)
        if wait:
            self.wait_listening()
        return self

    def wait_listening(self, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if "listening on" in self.stderr():
                return
            if self.process.poll() is not None:
                raise AssertionError("the device ended at start (%d): %s" % (self.process.returncode, self.stderr()))
            time.sleep(0.02)
        raise AssertionError("the device did not start listening: " + self.stderr())

    def stderr(self):
        with open(self.log_path) as f:
            return f.read()

    def connect(self, user="alice", timeout=10):
        return manager.connect(host="127.0.0.1", port=self.port, username=user, key_filename=self.keys.users[user],
                               hostkey_verify=False, allow_agent=False, look_for_keys=False, timeout=timeout)

    def stop(self):
        """SIGTERM, then the exit status must be 0 and standard error hold only expected lines."""
        if self.process is None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            status = self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the device did not stop on SIGTERM: " + self.stderr())
        self.process = None
        self.log.close()
        text = self.stderr()
        if status != 0:
            raise AssertionError("the device exited with %d: %s" % (status, text))
        self.check_log(text)

    def check_log(self, text):
        for line in text.splitlines():
            body = line.split(" ymap-nacmd: ", 1)[-1]
            if body.startswith(NORMAL_LINES) and "error" not in body:
                continue
            if any(e in line for e in self.expected):
                continue
            raise AssertionError("unexpected line from the device: " + line)

    def kill(self):
        self.process.kill()
        self.process.wait()
        self.process = None
        self.log.close()

    def native(self):
        return ET.parse(self.path).getroot()

    def native_bytes(self):
        with open(self.path, "rb") as f:
            return f.read()


def example(name):
    with open(os.path.join(EXAMPLES, name)) as f:
        return f.read()


def n(path):
    """An ElementTree path in the native namespace: n("groups/group") -> "{ns}groups/{ns}group"."""
    return "/".join("{%s}%s" % (NATIVE, step) if step not in (".", "..") else step for step in path.split("/"))


def i(path):
    return "/".join("{%s}%s" % (IETF, step) if step not in (".", "..") else step for step in path.split("/"))


def native_rules(root, rule_list):
    for entry in root.findall(n("rulelist-classes/rulelist-class")):
        if entry.findtext(n("rulelist-name")) == rule_list:
            return [r.findtext(n("rule-name")) for r in entry.findall(n("rules/rule"))]
    return None


def native_users(root, group):
    for entry in root.findall(n("groups/group")):
        if entry.findtext(n("group-name")) == group:
            return [u.text for u in entry.findall(n("user-name"))]
    return None


def reply_nacm(reply):
    """The IETF nacm element of a get or get-config reply, or None."""
    root = ET.fromstring(reply.xml.encode() if isinstance(reply.xml, str) else reply.xml)
    data = root.find("{%s}data" % BASE)
    return None if data is None else data.find("{%s}nacm" % IETF)


def canonical(element):
    """Order-free for different names, in order for entries of the same name (rule order matters)."""
    children = sorted((canonical(c) for c in element), key=lambda c: c[0])
    return (element.tag, (element.text or "").strip(), tuple(children))


def config(body, extra_ns=""):
    return ('<config xmlns="%s" xmlns:nc="%s"><nacm xmlns="%s"%s>%s</nacm></config>'
            % (BASE, BASE, IETF, extra_ns, body))
