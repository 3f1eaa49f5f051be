import sys, time, paramiko
from device import Device, Keys, example
keys = Keys()
def try_frame(frame, v11=True):
    d = Device(keys, running=example("native-config.xml")).start()
    c = paramiko.SSHClient(); c.set_missing_host_key_policy(paramiko.AutoAddPolicy())
    c.connect("127.0.0.1", port=d.port, username="alice", key_filename=keys.users["alice"], look_for_keys=False, allow_agent=False)
    ch = c.get_transport().open_session(); ch.invoke_subsystem("netconf"); ch.settimeout(3)
    buf = b""
    while b"]]>]]>" not in buf: buf += ch.recv(65536)
    caps = "<capability>urn:ietf:params:netconf:base:1.0</capability><capability>urn:ietf:params:netconf:base:1.1</capability>" if v11 else "<capability>urn:ietf:params:netconf:base:1.0</capability>"
    ch.sendall(('<hello xmlns="urn:ietf:params:xml:ns:netconf:base:1.0"><capabilities>%s</capabilities></hello>]]>]]>' % caps).encode())
    time.sleep(0.2)
    ch.sendall(frame)
    got = b""
    try:
        got = ch.recv(1000)
    except Exception as e:
        got = repr(e).encode()
    time.sleep(0.5)
    alive = d.process.poll()
    print(repr(frame[:30]), "->", alive, got[:150])
    c.close()
    if alive is None:
        d.stop() if False else d.kill()
for f in [b"\n#zz\nabc", b"\n#0\n", b"\n#99999999999999\n", b"\n#5\n<rpc \n##\n", b"garbage\n", b"\n#3\nabc\n#x"]:
    try_frame(f)
try_frame(b"<rpc><bad></rpc>]]>]]>", v11=False)
