// libnetconf2 2.0 parses each RPC itself and, when it does not parse, answers it with
// operation-failed before any callback of the device sees it.  The device defines the two calls of
// that path, lyd_parse_op (libyang, which libnetconf2 calls to parse a message) and
// nc_server_reply_err (libnetconf2's own, called through its symbol table to build the answer), and
// forwards both.  When the parse of an RPC on this thread has just failed, the answer that follows
// is the error a client expects instead: malformed-message with libyang's reason when the XML is not
// well formed, else the fault the device finds itself in the message against the schema (an
// operation it does not serve, an unknown element or namespace, a datastore it does not have, a bad
// parameter value).  A fault it cannot name keeps libnetconf2's answer.  The session goes on, as
// with any refused RPC.
#include <dlfcn.h>
#include <libnetconf2/messages_server.h>
#include <libyang/libyang.h>

#include <cstring>
#include <string>

#include "bad_rpc.hpp"
#include "refusal.hpp"

namespace ymapd
{

namespace
{

using ParseFn = LY_ERR (*)(const ly_ctx *, lyd_node *, ly_in *, LYD_FORMAT, lyd_type, lyd_node **, lyd_node **);
using ReplyFn = nc_server_reply *(*)(lyd_node *);

template <typename Fn> Fn next_symbol(const char *name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The answer to an RPC on this thread that failed to parse, until it is built.
thread_local Refusal pending;
thread_local bool has_pending = false;

bool syntax_error(const ly_ctx *ctx)
{
    const ly_err_item *e = ly_err_last(ctx);
    return e != nullptr && (e->vecode == LYVE_SYNTAX || e->vecode == LYVE_SYNTAX_XML);
}

// Notes the answer to an RPC message `text` that did not parse.
void note_failure(const ly_ctx *ctx, const char *text)
{
    if (syntax_error(ctx)) {
        const char *message = ly_errmsg(ctx);
        pending = Refusal{"malformed-message", "", message != nullptr ? message : "the message is not well-formed XML"};
        has_pending = true;
        return;
    }
    pending = Refusal();
    has_pending = classify_bad_rpc(ctx, text, &pending);
}

const char *kBase = "urn:ietf:params:xml:ns:netconf:base:1.0";

bool has_message_id(const lyd_node *envelope)
{
    if (envelope->schema != nullptr)
        return true;
    for (const lyd_attr *a = reinterpret_cast<const lyd_node_opaq *>(envelope)->attr; a != nullptr; a = a->next)
        if (strcmp(a->name.name, "message-id") == 0)
            return true;
    return false;
}

void note_missing_message_id()
{
    pending = Refusal{"missing-attribute", "", "the rpc has no message-id", "rpc"};
    pending.bad_attribute = "message-id";
    pending.rpc_layer = true;
    has_pending = true;
}

// The envelope libyang gives up on before it makes one (text beside the operation, a document type
// declaration), made again from the message read as plain XML: an <rpc> with its message-id, so that
// the error that follows has a message-id to answer to (an <rpc> without one: missing-attribute).
// Nullptr when the message is no well-formed <rpc>.
lyd_node *envelope_of(const ly_ctx *ctx, const char *text)
{
    std::string message_id;
    bool has_id = false;
    if (!rpc_message_id(text, &message_id, &has_id))
        return nullptr;
    lyd_node *envelope = nullptr;
    if (lyd_new_opaq2(nullptr, ctx, "rpc", nullptr, nullptr, kBase, &envelope) != LY_SUCCESS)
        return nullptr;
    if (!has_id)
        note_missing_message_id();
    else if (lyd_new_attr2(envelope, nullptr, "message-id", message_id.c_str(), nullptr) != LY_SUCCESS) {
        lyd_free_tree(envelope);
        return nullptr;
    }
    return envelope;
}

// After libyang's parse of one rpc message: the answer it is due when the parse failed, or when it
// parsed an rpc without a message-id (missing-attribute, RFC 6241 section 4.1: nothing is done).
LY_ERR after_parse(const ly_ctx *ctx, const char *text, LY_ERR result, lyd_node **tree, lyd_node **op)
{
    if (result != LY_SUCCESS && *tree == nullptr) {
        const char *why = ly_errmsg(ctx);
        pending = Refusal{"malformed-message", "", why != nullptr ? why : "the message is not a valid rpc"};
        *tree = envelope_of(ctx, text);
        has_pending = *tree != nullptr;
        return result;
    }
    if (result != LY_SUCCESS) {
        note_failure(ctx, text);
        return result;
    }
    if (has_message_id(*tree))
        return result;
    if (op != nullptr && *op != nullptr) {
        lyd_free_tree(*op);
        *op = nullptr;
    }
    note_missing_message_id();
    return LY_EVALID;
}

} // namespace

} // namespace ymapd

extern "C" LY_ERR lyd_parse_op(const ly_ctx *ctx, lyd_node *parent, ly_in *in, LYD_FORMAT format, lyd_type data_type,
                               lyd_node **tree, lyd_node **op)
{
    static const ymapd::ParseFn real = ymapd::next_symbol<ymapd::ParseFn>("lyd_parse_op");
    // The message as libnetconf2 read it, from its start (ly_in_memory without a new text only tells).
    const char *text = in != nullptr && ly_in_type(in) == LY_IN_MEMORY ? ly_in_memory(in, nullptr) : nullptr;
    LY_ERR result = real(ctx, parent, in, format, data_type, tree, op);
    ymapd::has_pending = false;
    if (data_type != LYD_TYPE_RPC_NETCONF || tree == nullptr)
        return result;
    return ymapd::after_parse(ctx, text, result, tree, op);
}

extern "C" nc_server_reply *nc_server_reply_err(lyd_node *err)
{
    static const ymapd::ReplyFn real = ymapd::next_symbol<ymapd::ReplyFn>("nc_server_reply_err");
    if (ymapd::has_pending && err != nullptr) {
        ymapd::has_pending = false;
        lyd_node *replaced = ymapd::make_error(LYD_CTX(err), ymapd::pending);
        if (replaced != nullptr) {
            lyd_free_siblings(err);
            err = replaced;
        }
    }
    return real(err);
}
