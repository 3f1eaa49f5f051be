/* The frame every function of the mapping library is built in: context check, trace points on the
 * debug log and the trace, argument check and the one place that knows the line formats.
 *
 * A trace point writes one fixed message at one level (ERR or TRC):
 *   - to the debug log, when yfw_debug_should_log() asks for the level, as
 *     "ERR: YFW: ctx=%p,<message>" or "TRC: YFW: ctx=%p,<message>" with the context as argument;
 *   - independently, when trace_on is set, as one numbered trace line
 *     "#<n>: TRC: <function>:<line> ctx=<ctx>,<message>", cut at 250 bytes.
 * Every trace point owns one writable filter word (0xFFFFFFFF), declared where the point stands.
 * Inside a template body each instantiation, so each node function, gets its own words. */
#ifndef YMAP_FRAME_H
#define YMAP_FRAME_H

/* The context check must hold in every build: a null context stops the process. */
#undef NDEBUG
#include <assert.h>
#include <stdint.h>
#include <stdio.h>

#include "yfw_map.h"
#include "ymap_ietf_nacm.h"

/* Marks a function as part of the library's exported interface (everything else is hidden). */
#define YMAP_EXPORT extern "C" __attribute__((visibility("default")))

/* The unit word each source unit passes to the debug-log service; one per unit. */
static const uint64_t ymap_unit_word = 0;

namespace ymap
{

constexpr const char *IETF_NACM_NS = YMAP_IETF_NACM_NS;
constexpr const char *NATIVE_CFG_NS = YMAP_NATIVE_CFG_NS;
constexpr const char *NATIVE_OPER_NS = YMAP_NATIVE_OPER_NS;

enum Level : int { ERR = 0, TRC = 3 };

/* Identifier of every trace line written by the library. */
constexpr uint64_t TRACE_ID = 0x10101000000ULL;
/* Bound of a formatted trace line, terminator included. */
constexpr size_t TRACE_LINE_MAX = 250;

/* Writes one message on the channels that want it.  The two formats already hold the message. */
inline void trace_point(MapContext *ctx, int level, uint64_t unit_word, uint32_t *filter_word, const char *log_format,
                        const char *trace_format, const char *function, int line)
{
    if (yfw_debug_should_log(&ctx->_debug_ctx, level)) {
        void *handle = level == ERR ? ctx->err_log_handle : ctx->trc_log_handle;
        _qel_dt_log_filter_adv(handle, 0, 0, 0, 0, unit_word, filter_word, log_format, (void *)ctx);
    }
    if (ctx->trace_on) {
        unsigned number = ret_nc_yfw_trace_index_incr();
        char buffer[TRACE_LINE_MAX];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        snprintf(buffer, sizeof buffer, trace_format, number, function, line, (void *)ctx);
#pragma GCC diagnostic pop
        _lstrace(ctx->trace_handle, TRACE_ID, buffer);
    }
}

inline bool is_read_kind(int32_t kind)
{
    return ymap_kind_is_read(kind) != 0;
}
inline int32_t request_kind(const MapContext *ctx)
{
    return ctx->request->kind->kind;
}
inline bool in_read(const MapContext *ctx)
{
    return is_read_kind(request_kind(ctx));
}

/* Tag of the texts the library allocates (yfw_strdup). */
constexpr const char *ALLOC_TAG = "YFW MAP";

/* Replaces the request's error_element with a copy of `text` (no copy for null); the previous text is
 * released first. */
inline void set_error_element(RequestState *request, const char *text)
{
    if (request->error_element != nullptr) {
        qel_named_free(request->error_element);
        request->error_element = nullptr;
    }
    if (text != nullptr)
        request->error_element = yfw_strdup(text, ALLOC_TAG);
}

} // namespace ymap

/* One trace point; `ctx` must name the function's context.  The static is the site's filter word. */
#define YMAP_TRACE_POINT(level_name, level, function, message)                                                         \
    do {                                                                                                               \
        static uint32_t ymap_filter_word = 0xFFFFFFFFu;                                                                \
        ymap::trace_point(ctx, level, ymap_unit_word, &ymap_filter_word, level_name ": YFW: ctx=%p," message,          \
                          "#%u: " level_name ": %s:%d ctx=%p," message, function, __LINE__);                           \
    } while (0)

#define YMAP_TRC(function, message) YMAP_TRACE_POINT("TRC", ymap::TRC, function, message)
#define YMAP_ERR(function, message) YMAP_TRACE_POINT("ERR", ymap::ERR, function, message)

/* Context check: a null context is a programming error and ends the process.  The second assertion
 * guards the debug context that the function's first trace point hands to the log service. */
#define YMAP_CHECK_CONTEXT()                                                                                           \
    do {                                                                                                               \
        assert(((void *)0) != ctx);                                                                                    \
        assert(((void *)0) != (&((ctx)->_debug_ctx)));                                                                 \
    } while (0)

/* Context check and the "Start" trace point, the first of a function. */
#define YMAP_START(function)                                                                                           \
    do {                                                                                                               \
        YMAP_CHECK_CONTEXT();                                                                                          \
        YMAP_TRC(function, "Start");                                                                                   \
    } while (0)

#define YMAP_END(function) YMAP_TRC(function, "End")

/* Argument check of a function with a node and a target: no "End" on this path. */
#define YMAP_CHECK_ARGS(function)                                                                                      \
    do {                                                                                                               \
        if (node == nullptr || target == nullptr) {                                                                    \
            YMAP_ERR(function, "Invalid arguments passed!");                                                           \
            yfw_oc_error_path(ctx);                                                                                    \
            return YMAP_E_INVALID_ARG;                                                                                 \
        }                                                                                                              \
    } while (0)

/* The usual opening of a function with arguments: context check, "Start", argument check. */
#define YMAP_ENTER(function)                                                                                           \
    YMAP_START(function);                                                                                              \
    YMAP_CHECK_ARGS(function)

#endif
