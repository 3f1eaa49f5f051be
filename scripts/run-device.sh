#!/usr/bin/env bash
# The NETCONF device on the bundled example: builds ymap-nacmd, makes a host key and a client key in a
# temporary folder, starts the device on 127.0.0.1 with examples/native-config.xml as its running
# configuration, runs a short ncclient session (reads the policy, adds a rule, reads it back), shows
# the native file the device stored, and stops the device.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target ymap-nacmd ymap_ietf_nacm >/dev/null

work=$(mktemp -d)
device_pid=""
cleanup() {
  if [ -n "$device_pid" ] && kill -0 "$device_pid" 2>/dev/null; then
    kill -TERM "$device_pid"
    wait "$device_pid" || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/datastore"
cp "$root/examples/native-config.xml" "$work/datastore/running.xml"
ssh-keygen -q -t ed25519 -N "" -f "$work/host-key" >/dev/null
ssh-keygen -q -t ed25519 -N "" -f "$work/alice" >/dev/null
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

echo "== ymap-nacmd --listen 127.0.0.1:$port --datastore $work/datastore --host-key $work/host-key --user alice=$work/alice.pub"
"$root/build/lib/ymap-nacmd" --listen "127.0.0.1:$port" --datastore "$work/datastore" \
  --host-key "$work/host-key" --user "alice=$work/alice.pub" 2>"$work/device.log" &
device_pid=$!
for _ in $(seq 100); do
  grep -q "listening on" "$work/device.log" && break
  kill -0 "$device_pid" 2>/dev/null || { cat "$work/device.log" >&2; exit 1; }
  sleep 0.1
done

PORT=$port KEY="$work/alice" /usr/bin/python3 -W ignore::DeprecationWarning - <<'PY'
import os
import xml.dom.minidom
from ncclient import manager

NACM = "urn:ietf:params:xml:ns:yang:ietf-netconf-acm"
def show(title, text):
    print("== " + title)
    print(xml.dom.minidom.parseString(text).toprettyxml(indent="  ").split("\n", 1)[1].strip())
    print()

with manager.connect(host="127.0.0.1", port=int(os.environ["PORT"]), username="alice",
                     key_filename=os.environ["KEY"], hostkey_verify=False, allow_agent=False,
                     look_for_keys=False) as m:
    print("== connected as alice, session %s; the device advertises:" % m.session_id)
    for cap in sorted(m.server_capabilities):
        if "netconf:base" in cap or "netconf-acm" in cap:
            print("  " + cap)
    print()
    flt = ("subtree", '<nacm xmlns="%s"><rule-list><name>oper-acl</name><rule><name/><action/></rule>'
                      '</rule-list></nacm>' % NACM)
    show("get-config: the rules of rule list oper-acl (subtree filter)", m.get_config("running", flt).xml)
    edit = ('<config xmlns="urn:ietf:params:xml:ns:netconf:base:1.0"><nacm xmlns="%s"><rule-list>'
            '<name>oper-acl</name><rule><name>permit-lock</name><module-name>ietf-netconf</module-name>'
            '<rpc-name>lock</rpc-name><access-operations>exec</access-operations><action>permit</action>'
            '</rule></rule-list></nacm></config>' % NACM)
    show("edit-config: add rule permit-lock", edit)
    print(m.edit_config(target="running", config=edit).xml)
    print()
    show("get-config again", m.get_config("running", flt).xml)
PY

echo "== the native rule the device stored in running.xml"
grep -B2 -A18 "<rule-name>permit-lock</rule-name>" "$work/datastore/running.xml"
echo
kill -TERM "$device_pid"
wait "$device_pid"
device_pid=""
echo "== the device's log"
cat "$work/device.log"
