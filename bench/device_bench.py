#!/usr/bin/env python3
"""Times the NETCONF device against the translator on the same translation.

  device_bench.py --server PATH --tool PATH --native FILE --out FILE.json [--runs N]

Starts ymap-nacmd on 127.0.0.1 (a free port, keys in a temporary folder) with FILE (a generated
native configuration) as running.xml, and over one NETCONF session (paramiko, 1.0 framing: the time
is the device's and the transport's, not a client library's parsing) times, N times each:
  get-config   the whole configuration (native -> IETF through the plug-in, reply to the client)
  edit-config  a merge adding one new rule (IETF -> native, applied, validated, stored with fsync)
  get          the whole configuration and the counters
as the recovery user (access control off: nothing pruned, nothing checked), and
  get-config-pruned, get-pruned  the same reads by "reader", who is in every group (every rule list
               applies) and whom a first rule list lets run every operation and read the policy
               except the rules' comments: every node of the reply decided, each comment pruned
and, as separate processes, the translator doing the same translations:
  to-ietf      ymap-nacm to-ietf FILE
  to-native    ymap-nacm to-native --kind edit EDIT (the one-rule edit)
Medians and all times (seconds) go to the JSON file."""
import argparse
import json
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

NACM = "urn:ietf:params:xml:ns:yang:ietf-netconf-acm"
BASE = "urn:ietf:params:xml:ns:netconf:base:1.0"


def edit_body(name):
    return ('<nacm xmlns="%s"><rule-list><name>bench-acl</name><group>bench</group><rule><name>%s</name>'
            '<module-name>*</module-name><access-operations>read</access-operations><action>permit</action>'
            '</rule></rule-list></nacm>' % (NACM, name))


# "reader" and its rule list, added to the generated configuration in the native model (first, so that
# it decides before the generated rule lists for every group): every operation, and the policy to
# read except the rules' comments.  The reader also joins every generated group, so that each
# decision has every rule list of the policy to go through.
READER_GROUP = "<group><group-name>bench-readers</group-name><user-name>reader</user-name></group>"
READER_RULES = """<rulelist-class><ordering-index>bench-readers</ordering-index>
<rulelist-name>bench-readers</rulelist-name><group-names><group-name>bench-readers</group-name></group-names>
<rules><rule><ordering-index>operations</ordering-index><rule-name>operations</rule-name>
<module-name>*</module-name><access-operations><create>0</create><read>0</read><update>0</update>
<delete>0</delete><exec>1</exec><all>0</all></access-operations><action>permit</action></rule>%s%s</rules>
</rulelist-class>"""
READER_RULE = """<rule><ordering-index>%s</ordering-index><rule-name>%s</rule-name><module-name>*</module-name>
<rule-type><type>data-node</type><value>%s</value></rule-type><access-operations><create>0</create>
<read>1</read><update>0</update><delete>0</delete><exec>0</exec><all>0</all></access-operations>
<action>%s</action></rule>"""


def with_reader(native):
    native = re.sub(r"(<group>\s*<group-name>[^<]*</group-name>)", r"\1<user-name>reader</user-name>", native)
    native = native.replace("<groups>", "<groups>" + READER_GROUP, 1)
    rules = READER_RULES % (READER_RULE % ("hide-comments", "hide-comments",
                                           "/acm:nacm/acm:rule-list/acm:rule/acm:comment", "deny"),
                            READER_RULE % ("read-policy", "read-policy", "/acm:nacm", "permit"))
    return native.replace("<rulelist-classes>", "<rulelist-classes>" + rules, 1)


class Session:
    """One NETCONF 1.0 session over paramiko."""

    def __init__(self, port, user, key):
        import paramiko
        self.client = paramiko.SSHClient()
        self.client.set_missing_host_key_policy(paramiko.AutoAddPolicy())
        self.client.connect("127.0.0.1", port=port, username=user, key_filename=key, look_for_keys=False,
                            allow_agent=False)
        self.channel = self.client.get_transport().open_session()
        self.channel.invoke_subsystem("netconf")
        self.channel.settimeout(600)
        self.pending = b""
        self.reply()  # the device's hello
        self.channel.sendall(('<hello xmlns="%s"><capabilities><capability>urn:ietf:params:netconf:base:1.0'
                              '</capability></capabilities></hello>]]>]]>' % BASE).encode())

    def reply(self):
        data = self.pending
        while b"]]>]]>" not in data:
            got = self.channel.recv(1 << 20)
            if not got:
                sys.exit("device_bench: the device closed the session")
            data += got
        message, _, self.pending = data.partition(b"]]>]]>")
        return message

    def rpc(self, body):
        self.channel.sendall(('<rpc message-id="1" xmlns="%s">%s</rpc>]]>]]>' % (BASE, body)).encode())
        message = self.reply()
        if b"<rpc-error>" in message:
            sys.exit("device_bench: " + message.decode(errors="replace")[:500])
        return message

    def close(self):
        self.client.close()


def timed(fn, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return times


def timed_in_turn(fns, runs):
    """Each function timed `runs` times, taking turns, so that a spell of load meets them alike."""
    times = [[] for _ in fns]
    for _ in range(runs):
        for fn, kept in zip(fns, times):
            kept.extend(timed(fn, 1))
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=10)
    a = parser.parse_args()

    work = tempfile.mkdtemp(prefix="ymapd-bench-")
    device = None
    try:
        os.mkdir(os.path.join(work, "ds"))
        with open(a.native) as f, open(os.path.join(work, "ds", "running.xml"), "w") as out:
            out.write(with_reader(f.read()))
        for key in ("host", "client", "reader"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(work, key)],
                           check=True, stdout=subprocess.DEVNULL)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        log = open(os.path.join(work, "device.log"), "w+")
        device = subprocess.Popen([a.server, "--listen", "127.0.0.1:%d" % port, "--datastore",
                                   os.path.join(work, "ds"), "--host-key", os.path.join(work, "host"),
                                   "--user", "bench=%s.pub" % os.path.join(work, "client"),
                                   "--user", "reader=%s.pub" % os.path.join(work, "reader"),
                                   "--recovery-user", "bench"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
        deadline = time.time() + 60
        while "listening on" not in open(log.name).read():
            if device.poll() is not None or time.time() > deadline:
                sys.exit("device_bench: the device did not start: " + open(log.name).read())
            time.sleep(0.05)
        bench = Session(port, "bench", os.path.join(work, "client"))
        reader = Session(port, "reader", os.path.join(work, "reader"))
        get = "<get-config><source><running/></source></get-config>"
        get_all = "<get/>"
        size = len(bench.rpc(get))   # warm-up
        pruned_size = len(reader.rpc(get))
        bench.rpc(get_all)
        reader.rpc(get_all)
        counter = iter(range(10 ** 9))
        results = {}
        for read, body in (("get-config", get), ("get", get_all)):
            plain, pruned = timed_in_turn([lambda: bench.rpc(body), lambda: reader.rpc(body)], a.runs)
            results[read], results[read + "-pruned"] = plain, pruned
        results.update({
            "edit-config": timed(lambda: bench.rpc("<edit-config><target><running/></target><config>%s</config>"
                                                   "</edit-config>" % edit_body("r%d" % next(counter))), a.runs),
        })
        bench.close()
        reader.close()
        edit_file = os.path.join(work, "edit.xml")
        with open(edit_file, "w") as f:
            f.write(edit_body("one"))
        # The translator's warnings (the generated policy has rules without access-operations) are
        # not what is measured.
        run = lambda *args: subprocess.run([a.tool] + list(args), check=True, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
        run("to-ietf", a.native)
        results["to-ietf"] = timed(lambda: run("to-ietf", a.native), a.runs)
        results["to-native"] = timed(lambda: run("to-native", "--kind", "edit", edit_file), a.runs)
        rules = open(a.native).read().count("<rule-name>")
        with open(a.out, "w") as f:
            json.dump({"rules": rules, "reply_bytes": size, "pruned_reply_bytes": pruned_size, "results": {k: {"median": statistics.median(v), "times": v}
                                                   for k, v in results.items()}}, f, indent=1)
        for k, v in results.items():
            print("%-17s median %8.1f ms" % (k, 1000 * statistics.median(v)), file=sys.stderr)
    finally:
        if device is not None and device.poll() is None:
            device.terminate()
            device.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
