#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (fuzz/corpus/<target>/) in the input layout that
fuzz_input.hpp reads.  Run it after changing that layout:  python3 fuzz/seeds.py
Files of the corpus that this script does not write are reproducers of past findings: keep them."""
import os
import re
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def table(name):
    text = open(os.path.join(HERE, "fuzz_input.hpp"), encoding="utf-8").read()
    body = re.search(r"\b%s\[\] = \{(.*?)\};" % name, text, re.S).group(1)
    return [bytes(s, "utf-8").decode("unicode_escape").encode("latin-1")
            for s in re.findall(r'"((?:[^"\\]|\\.)*)"', body)]


TAGS, VALUES, PIECES = table("kTags"), table("kValues"), table("kPieces")
FAULT_PATHS, LIST_PATHS = table("kFaultPaths"), table("kListPaths")
NS = {"parent": 0, "ietf": 1, "cfg": 2, "oper": 3, "foreign": 4, "null": 5, "netconf": 6}
KINDS = {0: 0, 1: 1, 8: 2, 10: 3, 15: 4}
CODES = {"subtree-done": 0, "other": 1, "internal": 2, "invalid-arg": 3}
OPS = {"merge": 0, "replace": 1, "create": 2, "delete": 3, "remove": 4}


def N(tag, *children, value=None, ns="parent", op=None, flags=None, null_children=None, pieces=None,
      long=None):
    """One node; `value` a text of VALUES or any other text, `pieces` a composed value, `long` a
    (piece, repeat) pair, `null_children` a child count with no array."""
    out = bytearray()
    if tag is None:
        out.append(0xFF)
    elif tag.encode() in TAGS:
        out.append(TAGS.index(tag.encode()))
    else:
        out += bytes([0xFE, len(tag)]) + tag.encode()
    if value is None and pieces is None and long is None:
        vsel, vdata = 7, b""
    elif pieces is not None:
        vsel, vdata = 2, bytes([len(pieces)] + [PIECES.index(p.encode()) for p in pieces])
    elif long is not None:
        vsel, vdata = 3, bytes([PIECES.index(long[0].encode())]) + struct.pack("<H", long[1])
    elif value == "":
        vsel, vdata = 4, b""
    elif value.encode() in VALUES:
        vsel, vdata = 1, bytes([VALUES.index(value.encode())])
    else:
        vsel, vdata = 5, bytes([len(value)]) + value.encode()
    attr = NS[ns] | (vsel << 3) | (0x40 if op is not None else 0) | (0x80 if flags is not None else 0)
    out.append(attr)
    if op is not None:
        out.append((OPS[op] if isinstance(op, str) else op) & 0xFF)
    if flags is not None:
        out.append(flags)
    out += vdata
    if null_children is not None:
        out.append((null_children & 31) | 0x20)
    else:
        out.append(len(children))
        for c in children:
            out += c
    return bytes(out)


def header(kind, trace=False, err=False, trc=False, mode2=False, condition=False, faults=None,
           itree=None, null_args=None):
    out = bytearray()
    if kind in KINDS:
        out.append(KINDS[kind])
    else:
        out += bytes([5, kind & 0xFF])
    s = (1 if trace else 0) | (2 if err else 0) | (4 if trc else 0) | (8 if mode2 else 0) | \
        (0x10 if condition else 0) | (0x20 if faults else 0) | (0x40 if itree else 0) | \
        (0x80 if null_args is not None else 0)
    out.append(s)
    if faults:
        mask, data = 0, bytearray()
        if "add_at" in faults:
            mask |= 1
            data += bytes([faults["add_at"][0] - 1, CODES[faults["add_at"][1]]])
        if "path" in faults:
            mask |= 2
            data += bytes([FAULT_PATHS.index(faults["path"][0].encode()), CODES[faults["path"][1]]])
        if "leafref" in faults:
            mask |= 4
            data.append(CODES[faults["leafref"]])
        if "update_list" in faults:
            mask |= 8
            data.append(CODES[faults["update_list"]])
        if faults.get("refuse_output"):
            mask |= 0x10
        if faults.get("strdup"):
            mask |= 0x20
        if faults.get("record"):
            mask |= 0x40
        out.append(mask)
        out += data
    if itree:
        path, nodes, record = itree
        out += bytes([LIST_PATHS.index(path.encode()), len(nodes), 1 if record else 0])
        for n in nodes:
            out += n
    if null_args is not None:
        out.append(null_args)
    return bytes(out)


# ---------------------------------------------------------------- IETF trees
def ietf_group(name, *users, op=None):
    return N("group", N("name", value=name), *[N("user-name", value=u) for u in users], op=op)


def ietf_rule(name, *leaves, op=None):
    return N("rule", N("name", value=name), *leaves, op=op)


IETF_POLICY = N(
    "nacm",
    N("enable-nacm", value="true"), N("read-default", value="permit"), N("write-default", value="deny"),
    N("exec-default", value="deny"), N("enable-external-groups", value="false"),
    N("groups", ietf_group("admin", "alice", "bob"), ietf_group("oper", "carol")),
    N("rule-list", N("name", value="admin"), N("group", value="admin"),
      ietf_rule("permit-all", N("module-name", value="*"), N("access-operations", value="*"),
                N("action", value="permit"), N("comment", value="x"))),
    N("rule-list", N("name", value="oper"), N("group", value="oper"),
      ietf_rule("deny-if", N("module-name", value="ietf-netconf"), N("path", value="/if:interfaces"),
                N("access-operations", value="create update delete"), N("action", value="deny")),
      ietf_rule("get", N("rpc-name", value="get"), N("access-operations", value="exec"),
                N("action", value="permit")),
      ietf_rule("notif", N("notification-name", value="get"), N("action", value="deny"))),
    ns="ietf")

IETF_SEEDS = {
    "edit-policy": header(1) + IETF_POLICY,
    "edit-policy-traced": header(15, trace=True, err=True, trc=True) + IETF_POLICY,
    "read-filter": header(0) + N("nacm", N("groups"), N("rule-list", N("name", value="oper")), ns="ietf"),
    "read-content-match": header(0) + N("nacm", N("enable-nacm", value="true"),
                                        N("groups", N("group", N("name", value="admin"))), ns="ietf"),
    "read-counters": header(10) + N("nacm", N("denied-operations"), N("denied-data-writes"),
                                    N("denied-notifications"), N("rule-list", N("rule", N("rpc-name"))),
                                    ns="ietf"),
    "read-empty": header(10) + N("nacm", ns="ietf"),
    "delete-entries": header(1) + N(
        "nacm", N("groups", ietf_group("oper", op="delete"),
                  N("group", N("name", value="admin"), N("user-name", value="bob", op="delete"))),
        N("rule-list", N("name", value="oper"), N("rule", N("name", value="get"), op="delete")),
        ns="ietf"),
    "delete-nacm": header(1) + N("nacm", ns="ietf", op="delete"),
    "delete-groups": header(8) + N("nacm", N("groups", op="delete"), ns="ietf"),
    "replace-nacm": header(1) + N("nacm", N("read-default", value="deny"),
                                  N("groups", ietf_group("a", "u")), ns="ietf", op="replace"),
    "replace-rule": header(1) + N("nacm", N("rule-list", N("name", value="l"), ietf_rule(
        "r", N("path", value="/nacm"), N("comment", value="c"), op="replace")), ns="ietf"),
    "bad-operations": header(1, err=True) + N("nacm", N("rule-list", N("name", value="l"),
        ietf_rule("r1", N("access-operations", value="read all")),
        ietf_rule("r2", N("access-operations", value="create read update delete exec *")),
        ietf_rule("r3", N("access-operations", pieces=["read", "\t", "exec"])),
        ietf_rule("r4", N("access-operations", long=("   ", 300))),
        ietf_rule("r5", N("access-operations", flags=0x00))), ns="ietf"),
    # Long access operations (longer than any valid value), one refusal per seed.
    "long-operations-spaces": header(1) + N("nacm", N("rule-list", N("name", value="l"), ietf_rule(
        "r", N("access-operations", value=" " * 150 + "read" + " " * 60 + "exec  "),
        N("comment", long=("\t", 500)))), ns="ietf"),
    "long-operations-run": header(1) + N("nacm", N("rule-list", N("name", value="l"), ietf_rule(
        "r", N("access-operations", long=("   ", 200)))), ns="ietf"),
    "long-operations-junk": header(1) + N("nacm", N("rule-list", N("name", value="l"), ietf_rule(
        "r", N("access-operations", long=("protocol-operation", 40)))), ns="ietf"),
    # Values of 127, 128 and 129 characters: either side of the local working copy's size.
    "operations-at-the-copy-bound": header(1) + N("nacm", N("rule-list", N("name", value="l"), *[ietf_rule(
        "r%d" % size, N("access-operations", value="read" + " " * (size - 8) + "exec")) for size in (127, 128, 129)]),
        ns="ietf"),
    "long-operations-tokens": header(1) + N("nacm", N("rule-list", N("name", value="l"), ietf_rule(
        "r", N("access-operations", value="read " * 40))), ns="ietf"),
    "bad-keys": header(1) + N("nacm", N("groups", N("group", N("name", value="a"), N("name", value="b")),
                                        N("group", N("user-name", value="u")), N("group"),
                                        N("group", N("name", value="k", op="delete"))), ns="ietf"),
    "unsupported": header(1) + N("nacm", N("bogus", ns="ietf"), N("extra", ns="foreign"),
                                 N("denied-operations", value="3"), ns="ietf"),
    "null-tag": header(0, err=True) + N("nacm", N("read-default"), N(None), ns="ietf"),
    "null-children": header(1) + N("nacm", N("groups", null_children=3), ns="ietf"),
    "itree-instances": header(1, itree=("/nacm/groups/group", [ietf_group("i1", "u1"), ietf_group("i2")], True))
    + N("nacm", N("groups", ietf_group("admin", "alice")), ns="ietf"),
    "itree-instance-empty-key": header(1, itree=("/nacm/groups/group", [N("group", N("name"), N("user-name", value="u"))], False))
    + N("nacm", N("groups", ietf_group("admin")), ns="ietf"),
    "faults": header(1, faults={"add_at": (3, "subtree-done"), "leafref": "other", "strdup": True}) + IETF_POLICY,
    "fault-path": header(0, faults={"path": ("/nacm/groups", "subtree-done"), "record": True})
    + N("nacm", N("groups", ietf_group("a")), ns="ietf"),
    "null-target": header(1, null_args=2) + IETF_POLICY,
}

# ---------------------------------------------------------------- native configuration trees
def native_rule(name, *leaves, op=None):
    return N("rule", N("ordering-index", value=name), N("rule-name", value=name), *leaves, op=op)


def native_ops(**flags):
    return N("access-operations", *[N(k, value=v) for k, v in flags.items()])


NATIVE_CONFIG = N(
    "nacm",
    N("enable-nacm", value="true"), N("read-default", value="permit"), N("write-default", value="deny"),
    N("exec-default", value="deny"), N("enable-external-groups", value="false"),
    N("groups", N("group", N("group-name", value="admin"), N("user-name", value="alice"),
                  N("user-name", value="bob")), N("group", N("group-name", value="oper"))),
    N("rulelist-classes", N(
        "rulelist-class", N("ordering-index", value="admin"), N("rulelist-name", value="admin"),
        N("group-names", N("group-name", value="admin")),
        N("rules",
          native_rule("all", N("module-name", value="*"),
                      native_ops(create="0", read="0", update="0", delete="0", exec="0", all="1"),
                      N("action", value="permit"), N("comment", value="x")),
          native_rule("if", N("rule-type", N("type", value="data-node"), N("value", value="/if:interfaces")),
                      native_ops(create="1", read="0", update="1", delete="1", exec="0", all="0"),
                      N("action", value="deny")),
          native_rule("get", N("rule-type", N("type", value="protocol-operation"), N("value", value="get")),
                      native_ops(read="true", exec="1", all="1"))))),
    ns="cfg")

CONFIG_SEEDS = {
    "config": header(0) + NATIVE_CONFIG,
    "config-traced": header(10, trace=True, err=True, trc=True) + NATIVE_CONFIG,
    "config-suppressed": header(0, mode2=True, condition=True) + NATIVE_CONFIG,
    "config-delete": header(1) + N("nacm", N("groups", N("group", N("group-name", value="a"), op="delete")),
                                   ns="cfg"),
    "config-empty-groups": header(0) + N("nacm", N("groups"), N("rulelist-classes", N("rulelist-class")),
                                         ns="cfg"),
    "config-odd": header(0, err=True) + N("nacm", N("groups", N("group", N("group-name", value="a"),
                                                              N("extra", ns="foreign"), N("bogus"))),
                                          N("rulelist-classes", null_children=2), ns="cfg"),
    "config-null-tag": header(0) + N("nacm", N("read-default", value="permit"), N(None), ns="cfg"),
    "config-faults": header(0, faults={"path": ("/nacm/rule-list/rule", "subtree-done"),
                                       "update_list": "other", "refuse_output": True}) + NATIVE_CONFIG,
}

COUNTERS = N("aaa-nacm", N("counters", N("denied-operations", value="17"), N("denied-data-writes", value="4")),
             ns="oper")
COUNTER_SEEDS = {
    "counters": header(10) + COUNTERS,
    "counters-get-config": header(0, trace=True, err=True, trc=True) + COUNTERS,
    "counters-odd": header(10, err=True, trc=True) + N(
        "aaa-nacm", N("counters", N("denied-data-writes", value="4"), N("bogus", value="1"),
                      N("extra", ns="foreign"), N(None)), ns="oper"),
    "counters-null-children": header(10) + N("aaa-nacm", N("counters", null_children=2), ns="oper"),
    "counters-fault": header(10, faults={"add_at": (1, "other")}) + COUNTERS,
}


def xml_seeds():
    seeds = {}
    examples = os.path.join(HERE, "..", "examples")
    for name in sorted(os.listdir(examples)) if os.path.isdir(examples) else []:
        if name.endswith(".xml"):
            kind = 10 if "counters" in name else 0 if ("native" in name or "filter" in name) else 1
            seeds[name[:-4]] = header(kind) + open(os.path.join(examples, name), "rb").read()
    nc = 'xmlns:nc="urn:ietf:params:xml:ns:netconf:base:1.0"'
    ietf = 'xmlns="urn:ietf:params:xml:ns:yang:ietf-netconf-acm"'
    seeds["replace"] = header(1) + (
        '<nacm %s %s nc:operation="replace"><groups><group><name>a</name><user-name>u</user-name>'
        '</group></groups></nacm>' % (ietf, nc)).encode()
    seeds["config-wrapper"] = header(1) + (
        '<config xmlns="urn:ietf:params:xml:ns:netconf:base:1.0"><nacm %s><rule-list><name>l</name>'
        '<rule><name>r</name><access-operations>read   exec</access-operations></rule></rule-list>'
        '</nacm></config>' % ietf).encode()
    seeds["escapes"] = header(1) + (
        '<nacm %s><groups><group><name>a]]&gt;b&amp;&lt;</name><user-name>"q"</user-name></group></groups>'
        '<rule-list><name>l</name><rule><name>r</name><comment>x]]&gt;</comment></rule></rule-list></nacm>'
        % ietf).encode()
    seeds["cdata"] = header(0) + ('<nacm %s><read-default><![CDATA[]]></read-default><groups/></nacm>'
                                  % ietf).encode()
    yang = 'xmlns:yang="urn:ietf:params:xml:ns:yang:1"'
    seeds["insert"] = header(1) + (
        '<nacm %s %s %s><rule-list yang:insert="first"><name>l</name><rule nc:operation="create" '
        'yang:insert="before" yang:key="[name=\'r0\']"><name>r</name><access-operations>\n read\n\texec '
        '</access-operations><action> deny </action><path xmlns:if="urn:if">/if:x</path></rule>'
        '</rule-list></nacm>' % (ietf, nc, yang)).encode()
    return seeds


def write(target, seeds):
    out = os.path.join(HERE, "corpus", target)
    os.makedirs(out, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


write("fuzz_ietf_to_native", IETF_SEEDS)
write("fuzz_native_config", CONFIG_SEEDS)
write("fuzz_native_counters", COUNTER_SEEDS)
write("fuzz_xml", xml_seeds())
