// libnetconf2 2.0 parses each RPC itself and, when the XML does not parse, answers it with
// operation-failed before any callback of the device sees it.  The device defines the two calls of
// that path, lyd_parse_op (libyang, which libnetconf2 calls to parse a message) and
// nc_server_reply_err (libnetconf2's own, called through its symbol table to build the answer), and
// forwards both: when the parse of an RPC on this thread has just failed on its XML syntax, the
// answer that follows is a malformed-message error with libyang's reason instead.  The session goes
// on, as with any refused RPC.
#include <dlfcn.h>
#include <libnetconf2/messages_server.h>
#include <libyang/libyang.h>

#include <string>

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

// The reason an RPC on this thread failed to parse on its XML, until its answer is built.
thread_local std::string malformed_reason;
thread_local bool malformed = false;

bool syntax_error(const ly_ctx *ctx)
{
    const ly_err_item *e = ly_err_last(ctx);
    return e != nullptr && (e->vecode == LYVE_SYNTAX || e->vecode == LYVE_SYNTAX_XML);
}

} // namespace

} // namespace ymapd

extern "C" LY_ERR lyd_parse_op(const ly_ctx *ctx, lyd_node *parent, ly_in *in, LYD_FORMAT format, lyd_type data_type,
                               lyd_node **tree, lyd_node **op)
{
    static const ymapd::ParseFn real = ymapd::next_symbol<ymapd::ParseFn>("lyd_parse_op");
    LY_ERR result = real(ctx, parent, in, format, data_type, tree, op);
    // Without the envelope (no rpc element read) there is no message-id to answer to.
    ymapd::malformed = result != LY_SUCCESS && data_type == LYD_TYPE_RPC_NETCONF && tree != nullptr &&
                       *tree != nullptr && ymapd::syntax_error(ctx);
    if (ymapd::malformed) {
        const char *message = ly_errmsg(ctx);
        ymapd::malformed_reason = message != nullptr ? message : "the message is not well-formed XML";
    }
    return result;
}

extern "C" nc_server_reply *nc_server_reply_err(lyd_node *err)
{
    static const ymapd::ReplyFn real = ymapd::next_symbol<ymapd::ReplyFn>("nc_server_reply_err");
    if (ymapd::malformed && err != nullptr) {
        ymapd::malformed = false;
        lyd_node *replaced = nc_err(LYD_CTX(err), NC_ERR_MALFORMED_MSG);
        if (replaced != nullptr) {
            nc_err_set_msg(replaced, ymapd::malformed_reason.c_str(), "en");
            lyd_free_siblings(err);
            err = replaced;
        }
    }
    return real(err);
}
