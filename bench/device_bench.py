#!/usr/bin/env python3
"""Times the NETCONF device against the translator on the same translation.

  device_bench.py --server PATH --tool PATH --native FILE --out FILE.json [--runs N]

Starts ymap-nacmd on 127.0.0.1 (a free port, keys in a temporary folder) with FILE (a generated
native configuration) as running.xml, and over one NETCONF session (paramiko, 1.0 framing: the time
is the device's and the transport's, not a client library's parsing) times, N times each:
  get-config   the whole configuration (native -> IETF through the plug-in, reply to the client)
  edit-config  a merge adding one new rule (IETF -> native, applied, validated, stored with fsync)
and, as separate processes, the translator doing the same translations:
  to-ietf      ymap-nacm to-ietf FILE
  to-native    ymap-nacm to-native --kind edit EDIT (the one-rule edit)
Medians and all times (seconds) go to the JSON file."""
import argparse
import json
import os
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


def timed(fn, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--server", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--native", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=10)
    a = parser.parse_args()
    import paramiko

    work = tempfile.mkdtemp(prefix="ymapd-bench-")
    device = None
    try:
        os.mkdir(os.path.join(work, "ds"))
        shutil.copy(a.native, os.path.join(work, "ds", "running.xml"))
        for key in ("host", "client"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(work, key)],
                           check=True, stdout=subprocess.DEVNULL)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        log = open(os.path.join(work, "device.log"), "w+")
        device = subprocess.Popen([a.server, "--listen", "127.0.0.1:%d" % port, "--datastore",
                                   os.path.join(work, "ds"), "--host-key", os.path.join(work, "host"),
                                   "--user", "bench=%s.pub" % os.path.join(work, "client")],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log)
        deadline = time.time() + 60
        while "listening on" not in open(log.name).read():
            if device.poll() is not None or time.time() > deadline:
                sys.exit("device_bench: the device did not start: " + open(log.name).read())
            time.sleep(0.05)
        client = paramiko.SSHClient()
        client.set_missing_host_key_policy(paramiko.AutoAddPolicy())
        client.connect("127.0.0.1", port=port, username="bench", key_filename=os.path.join(work, "client"),
                       look_for_keys=False, allow_agent=False)
        channel = client.get_transport().open_session()
        channel.invoke_subsystem("netconf")
        channel.settimeout(600)
        pending = [b""]

        def reply():
            data = pending[0]
            while b"]]>]]>" not in data:
                got = channel.recv(1 << 20)
                if not got:
                    sys.exit("device_bench: the device closed the session")
                data += got
            message, _, pending[0] = data.partition(b"]]>]]>")
            return message

        def rpc(body):
            channel.sendall(('<rpc message-id="1" xmlns="%s">%s</rpc>]]>]]>' % (BASE, body)).encode())
            message = reply()
            if b"<rpc-error>" in message:
                sys.exit("device_bench: " + message.decode(errors="replace")[:500])
            return message

        reply()  # the device's hello
        channel.sendall(('<hello xmlns="%s"><capabilities><capability>urn:ietf:params:netconf:base:1.0'
                         '</capability></capabilities></hello>]]>]]>' % BASE).encode())
        get = "<get-config><source><running/></source></get-config>"
        size = len(rpc(get))   # warm-up
        counter = iter(range(10 ** 9))
        results = {
            "get-config": timed(lambda: rpc(get), a.runs),
            "edit-config": timed(lambda: rpc("<edit-config><target><running/></target><config>%s</config>"
                                             "</edit-config>" % edit_body("r%d" % next(counter))), a.runs),
        }
        client.close()
        edit_file = os.path.join(work, "edit.xml")
        with open(edit_file, "w") as f:
            f.write(edit_body("one"))
        run = lambda *args: subprocess.run([a.tool] + list(args), check=True, stdout=subprocess.DEVNULL)
        run("to-ietf", a.native)
        results["to-ietf"] = timed(lambda: run("to-ietf", a.native), a.runs)
        results["to-native"] = timed(lambda: run("to-native", "--kind", "edit", edit_file), a.runs)
        rules = open(a.native).read().count("<rule-name>")
        with open(a.out, "w") as f:
            json.dump({"rules": rules, "reply_bytes": size, "results": {k: {"median": statistics.median(v), "times": v}
                                                   for k, v in results.items()}}, f, indent=1)
        for k, v in results.items():
            print("%-12s median %8.1f ms" % (k, 1000 * statistics.median(v)), file=sys.stderr)
    finally:
        if device is not None and device.poll() is None:
            device.terminate()
            device.wait(timeout=30)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
