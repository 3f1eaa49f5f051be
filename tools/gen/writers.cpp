// The two forms of a generated policy: the standard model's configuration, and the native configuration
// a device stores for it (what the plug-in's edit writes, without the operations).  Both are written
// through one buffered stream, indented by two spaces, one element per line.
#include "writers.hpp"

#include <cstring>

namespace gen
{

namespace
{
constexpr const char *IETF_NS = "urn:ietf:params:xml:ns:yang:ietf-netconf-acm";
constexpr const char *NATIVE_NS = "http://tarsel.com/ns/yang/Tarsel-ZEPH-QM-aaa-nacm-cfg";
// In bytes: 1048576. close() is the one place that compares the buffer with it, so the buffer can
// grow past this size between two closing tags.
constexpr size_t FLUSH_AT = 1 << 20;
} // namespace

Output::Output(FILE *file) : file_(file)
{
    // The extra 4096 bytes leave room for what is added between passing FLUSH_AT and the next
    // close(), so the string seldom has to reallocate.
    buffer_.reserve(FLUSH_AT + 4096);
}

// Writes what is left in the buffer but does not close the file, which stays the caller's and must
// still be open here. The result is dropped, so a caller that wants to know about a failed write
// calls flush() first.
Output::~Output()
{
    flush();
}

// A failure is remembered in failed_ and never reset, so one call after the last element reports
// on the whole output. The buffer is emptied even after a short write, which keeps memory bounded
// when the file no longer takes data. Success means that stdio took the bytes; fflush is not
// called.
bool Output::flush()
{
    if (!buffer_.empty() && fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
        failed_ = true;
    buffer_.clear();
    return !failed_;
}

// Adds the text without escaping, so it must already be valid XML.
void Output::raw(const char *text)
{
    buffer_ += text;
}

// For element content only: quotes stay as they are, so the result is not fit for an attribute
// value. "Operators & auditors" becomes "Operators &amp; auditors". UTF-8 bytes beyond ASCII match
// no case and pass through unchanged.
void Output::escaped(const std::string &text)
{
    for (char c : text) {
        switch (c) {
        case '&':
            buffer_ += "&amp;";
            break;
        case '<':
            buffer_ += "&lt;";
            break;
        case '>':
            buffer_ += "&gt;";
            break;
        default:
            buffer_ += c;
        }
    }
}

void Output::indent(int depth)
{
    // Depth 3 gives six spaces. The depth must not be negative, since the cast would turn it into
    // a huge count.
    buffer_.append(static_cast<size_t>(depth) * 2, ' ');
}

void Output::open(int depth, const char *tag)
{
    indent(depth);
    buffer_ += '<';
    buffer_ += tag;
    buffer_ += ">\n";
}

void Output::close(int depth, const char *tag)
{
    indent(depth);
    buffer_ += "</";
    buffer_ += tag;
    buffer_ += ">\n";
    // Checking here rather than in leaf() costs one test per element with children.
    if (buffer_.size() >= FLUSH_AT)
        flush();
}

void Output::leaf(int depth, const char *tag, const std::string &value)
{
    // The writers rely on this to leave out optional leaves without a test at each call.
    if (value.empty())
        return;
    indent(depth);
    buffer_ += '<';
    buffer_ += tag;
    buffer_ += '>';
    escaped(value);
    buffer_ += "</";
    buffer_ += tag;
    buffer_ += ">\n";
}

// Starts the document at depth 0 and is paired with close(0, tag). The prefixes are declared here
// because rule paths such as /if:interfaces are plain text that needs them in scope. The namespace
// and the prefixes are written unescaped.
void Output::top(const char *tag, const char *ns)
{
    buffer_ += '<';
    buffer_ += tag;
    buffer_ += " xmlns=\"";
    buffer_ += ns;
    buffer_ += '"';
    for (const Prefix &p : PATH_PREFIXES) {
        buffer_ += " xmlns:";
        buffer_ += p.prefix;
        buffer_ += "=\"";
        buffer_ += p.uri;
        buffer_ += '"';
    }
    buffer_ += ">\n";
}

// ---------------------------------------------------------------- standard model
// nacm: defaults, groups/group {name, user-name*}, rule-list* {name, group*, rule* {name, module-name,
// rpc-name | path, access-operations, action, comment}}.

void IetfWriter::begin(const Defaults &d)
{
    out_.top("nacm", IETF_NS);
    out_.leaf(1, "read-default", d.read_default);
    out_.leaf(1, "write-default", d.write_default);
    out_.leaf(1, "exec-default", d.exec_default);
    out_.leaf(1, "enable-external-groups", d.enable_external_groups);
}

void IetfWriter::group(const Group &group)
{
    // The container opens with the first group, so a policy without groups gets no empty "groups"
    // element.
    if (!in_groups_)
        out_.open(1, "groups");
    in_groups_ = true;
    out_.open(2, "group");
    out_.leaf(3, "name", group.name);
    for (const std::string &user : group.users)
        out_.leaf(3, "user-name", user);
    out_.close(2, "group");
}

// Does nothing when the container is not open. Both rule_list() and end() call it, because either
// can be the first call after the last group.
void IetfWriter::close_groups()
{
    if (in_groups_)
        out_.close(1, "groups");
    in_groups_ = false;
}

void IetfWriter::rule_list(const RuleList &list)
{
    // All groups must have arrived by now: a later group() call would open a second "groups"
    // element.
    close_groups();
    out_.open(1, "rule-list");
    out_.leaf(2, "name", list.name);
    for (const std::string &group : list.groups)
        out_.leaf(2, "group", group);
    for (const Rule &rule : list.rules) {
        out_.open(2, "rule");
        out_.leaf(3, "name", rule.name);
        out_.leaf(3, "module-name", rule.module_name);
        // A rule of type none gets neither leaf, so it is not narrowed to an operation or a path.
        if (rule.type == RuleType::rpc_name)
            out_.leaf(3, "rpc-name", rule.type_value);
        else if (rule.type == RuleType::path)
            out_.leaf(3, "path", rule.type_value);
        out_.leaf(3, "access-operations", rule.access_operations);
        out_.leaf(3, "action", rule.action);
        out_.leaf(3, "comment", rule.comment);
        out_.close(2, "rule");
    }
    out_.close(1, "rule-list");
}

void IetfWriter::end()
{
    close_groups();
    out_.close(0, "nacm");
}

// ---------------------------------------------------------------- native model
// nacm: defaults, groups/group {group-name, user-name*}, rulelist-classes/rulelist-class*
// {ordering-index, rulelist-name, group-names/group-name*, rules/rule* {ordering-index, rule-name,
// module-name, rule-type {type, value}, access-operations {create read update delete exec all}, action,
// comment}}.  The ordering indexes hold the entry's name, as the plug-in writes them.

void NativeWriter::begin(const Defaults &d)
{
    out_.top("nacm", NATIVE_NS);
    out_.leaf(1, "read-default", d.read_default);
    out_.leaf(1, "write-default", d.write_default);
    out_.leaf(1, "exec-default", d.exec_default);
    out_.leaf(1, "enable-external-groups", d.enable_external_groups);
}

void NativeWriter::group(const Group &group)
{
    if (!in_groups_)
        out_.open(1, "groups");
    in_groups_ = true;
    out_.open(2, "group");
    out_.leaf(3, "group-name", group.name);
    for (const std::string &user : group.users)
        out_.leaf(3, "user-name", user);
    out_.close(2, "group");
}

void NativeWriter::rule_list(const RuleList &list)
{
    // Only the first rule list finds the groups open. They are closed before "rulelist-classes"
    // opens, so that the two containers are siblings.
    if (in_groups_)
        out_.close(1, "groups");
    in_groups_ = false;
    // Opened once and left open across calls, so that all lists share one container; end() closes
    // it.
    if (!in_classes_)
        out_.open(1, "rulelist-classes");
    in_classes_ = true;

    out_.open(2, "rulelist-class");
    out_.leaf(3, "ordering-index", list.name);
    out_.leaf(3, "rulelist-name", list.name);
    // open() writes its tag even when nothing follows, unlike leaf(), so the empty wrapper is
    // avoided here and for the rules below.
    if (!list.groups.empty()) {
        out_.open(3, "group-names");
        for (const std::string &group : list.groups)
            out_.leaf(4, "group-name", group);
        out_.close(3, "group-names");
    }
    if (!list.rules.empty()) {
        out_.open(3, "rules");
        for (const Rule &rule : list.rules)
            write_rule(rule);
        out_.close(3, "rules");
    }
    out_.close(2, "rulelist-class");
}

void NativeWriter::write_rule(const Rule &rule)
{
    out_.open(4, "rule");
    out_.leaf(5, "ordering-index", rule.name);
    out_.leaf(5, "rule-name", rule.name);
    out_.leaf(5, "module-name", rule.module_name);
    // Type and value are nested in a container here, so a rule without a type must skip the
    // container as a whole.
    if (rule.type != RuleType::none) {
        out_.open(5, "rule-type");
        out_.leaf(6, "type", rule.type == RuleType::rpc_name ? "protocol-operation" : "data-node");
        out_.leaf(6, "value", rule.type_value);
        out_.close(5, "rule-type");
    }
    if (!rule.access_operations.empty()) {
        // "*" sets only "all"; a list of names sets the flag of each name.
        const bool all = rule.access_operations == "*";
        // Finds the name as a whole word between spaces or the ends of the text. For "read" in
        // "create read", the match is at 7, the character before it is a space, and 7 + 4 is the
        // size 11, so it counts. A match inside a longer word is passed over and the search goes
        // on one character later.
        auto has = [&](const char *name) {
            const std::string &ops = rule.access_operations;
            const size_t len = strlen(name);
            for (size_t at = ops.find(name); at != std::string::npos; at = ops.find(name, at + 1))
                if ((at == 0 || ops[at - 1] == ' ') && (at + len == ops.size() || ops[at + len] == ' '))
                    return true;
            return false;
        };
        out_.open(5, "access-operations");
        // Flags that are not set are written as "0", not left out: "read exec" gives 1 for read
        // and exec, and 0 for the other three and for "all".
        for (const char *name : {"create", "read", "update", "delete", "exec"})
            out_.leaf(6, name, !all && has(name) ? "1" : "0");
        out_.leaf(6, "all", all ? "1" : "0");
        out_.close(5, "access-operations");
    }
    out_.leaf(5, "action", rule.action);
    out_.leaf(5, "comment", rule.comment);
    out_.close(4, "rule");
}

void NativeWriter::end()
{
    // When calls follow the Sink order, at most one of the two containers is still open here:
    // groups if no rule list came, otherwise the classes.
    if (in_groups_)
        out_.close(1, "groups");
    if (in_classes_)
        out_.close(1, "rulelist-classes");
    out_.close(0, "nacm");
}

} // namespace gen
