// The null host: every platform call of yfw_map.h answered at once, so that a walk over it costs what
// the library does by itself plus the bare cost of the calls it must make (the floor).  It keeps only
// what the library reads back: the node hierarchy (for the rule callbacks' node lookup), the itree
// stack and the output-list length.  Nothing here allocates during a walk.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "harness.hpp"
#include "inputs.hpp"
#include "ymap_ietf_nacm.h"

namespace bench
{

const char *const HOST_NAME = "null";

namespace
{

constexpr size_t MAX_DEPTH = 64;

struct NullRequest {
    MapContext ctx; // first: the calls find their request from the context's address
    RequestState state;
    RequestParams params;
    DataNode *hierarchy[MAX_DEPTH];
    int32_t levels[MAX_DEPTH];
    size_t depth;
    ItreeStackEntry stack[MAX_DEPTH];
    size_t stack_size;
    size_t adds;
};

NullRequest *from(MapContext *ctx)
{
    return reinterpret_cast<NullRequest *>(ctx);
}

int32_t effective_op(const DataNode *node)
{
    for (; node != nullptr; node = node->parent)
        if (node->flags & YMAP_FLAG_EXPLICIT_OP)
            return node->op;
    return -1;
}

class NullHost : public Harness
{
  public:
    explicit NullHost(const yhost::NodeShape &shape)
    {
        values_.reserve(value_bytes(shape));
        pristine_.reserve(count_nodes(shape));
        pristine_.emplace_back();
        place(shape, nullptr, &pristine_[0], nullptr);
        nodes_ = pristine_;
        // The copy's links still point into the pristine array: move them over once.
        for (DataNode &n : nodes_) {
            if (n.children != nullptr)
                n.children = nodes_.data() + (n.children - pristine_.data());
            if (n.parent != nullptr)
                n.parent = nodes_.data() + (n.parent - pristine_.data());
        }
        pristine_ = nodes_;
    }

    void begin(int32_t kind) override
    {
        memcpy(nodes_.data(), pristine_.data(), nodes_.size() * sizeof(DataNode));
        memset(&request_, 0, sizeof request_);
        request_.params.kind = kind;
        request_.state.kind = &request_.params;
        request_.ctx.request = &request_.state;
    }
    MapContext *ctx() override { return &request_.ctx; }
    DataNode *root() override { return &nodes_[0]; }
    TargetTree *target() override { return reinterpret_cast<TargetTree *>(&target_); }
    size_t output_size() override { return request_.adds; }
    void end() override {}

  private:
    // Values lie one after the other, in the order of the nodes, within the capacity reserved for
    // all of them (so that none moves): as compact as the real host's arena.
    static size_t value_bytes(const yhost::NodeShape &shape)
    {
        size_t n = shape.value ? shape.value->size() + 1 : 0;
        for (const yhost::NodeShape &c : shape.children)
            n += value_bytes(c);
        return n;
    }
    const char *value(const std::string &s)
    {
        const size_t at = values_.size();
        values_.insert(values_.end(), s.c_str(), s.c_str() + s.size() + 1);
        return values_.data() + at;
    }
    const char *text(const std::string &s)
    {
        texts_.push_back(s);
        return texts_.back().c_str();
    }
    // Names and namespaces, in 64-byte slots of page-aligned blocks, none within a page's last 128
    // bytes.  The C library's string compare takes a longer path for a text near the end of a page;
    // where a name fell among the other texts would depend on the heap's state, which differs from
    // one size of request to the next, and so would the cost of every compare with that name.
    const char *intern(const std::string &s)
    {
        auto it = interned_.find(s);
        if (it != interned_.end())
            return it->second;
        constexpr size_t PAGE = 4096, TAIL = 128, SLOT = 64;
        const size_t size = (s.size() + SLOT) / SLOT * SLOT;
        if (size > PAGE - TAIL)
            return interned_.emplace(s, text(s)).first->second;
        if (names_.empty() || names_used_ + size > PAGE - TAIL) {
            names_.emplace_back(static_cast<char *>(aligned_alloc(PAGE, PAGE)));
            names_used_ = 0;
        }
        char *copy = names_.back().get() + names_used_;
        names_used_ += size;
        memcpy(copy, s.c_str(), s.size() + 1);
        return interned_.emplace(s, copy).first->second;
    }
    void place(const yhost::NodeShape &shape, const char *parent_ns, DataNode *out, DataNode *parent)
    {
        *out = DataNode{};
        out->tag = intern(shape.tag);
        out->ns = shape.ns.empty() ? parent_ns : intern(shape.ns);
        out->parent = parent;
        if (shape.value) {
            out->value = value(*shape.value);
            out->flags |= YMAP_FLAG_HAS_VALUE;
        }
        if (shape.op) {
            out->op = *shape.op;
            out->flags |= YMAP_FLAG_EXPLICIT_OP;
        }
        if (shape.children.empty())
            return;
        const size_t first = pristine_.size();
        pristine_.resize(first + shape.children.size()); // within the reserved size: no move
        out->children = &pristine_[first];
        out->child_count = static_cast<uint32_t>(shape.children.size());
        out->flags |= YMAP_FLAG_HAS_CHILDREN;
        for (size_t i = 0; i < shape.children.size(); ++i)
            place(shape.children[i], out->ns, &pristine_[first + i], out);
    }

    std::vector<DataNode> pristine_, nodes_;
    std::vector<char> values_;
    std::deque<std::string> texts_; // names too long for a slot
    struct Free {
        void operator()(char *p) const { free(p); }
    };
    std::vector<std::unique_ptr<char, Free>> names_;
    size_t names_used_ = 0;
    std::map<std::string, const char *> interned_;
    NullRequest request_{};
    char target_ = 0;
};

} // namespace

std::unique_ptr<Harness> make_harness(const yhost::NodeShape &root)
{
    return std::make_unique<NullHost>(root);
}

} // namespace bench

using bench::from;

extern "C" {

uint32_t yfw_map_datatree_add_path_flagged(MapContext *ctx, void *, const char *, const char *, const char *,
                                           DataNode *, DataNode **created, int32_t, int32_t)
{
    ++from(ctx)->adds;
    if (created != nullptr)
        *created = nullptr;
    return 0;
}

int yfw_map_is_request_delete(DataNode *node)
{
    if (node == nullptr || (node->is_key && !(node->flags & YMAP_FLAG_EXPLICIT_OP)))
        return 0;
    const int32_t op = bench::effective_op(node);
    return op == YMAP_OP_DELETE || op == YMAP_OP_REMOVE;
}

int yfw_map_is_request_add(MapContext *ctx, DataNode *node)
{
    const int32_t kind = from(ctx)->params.kind;
    const int32_t op = bench::effective_op(node);
    return kind != YMAP_KIND_GET_CONFIG && kind != YMAP_KIND_GET && op != YMAP_OP_DELETE && op != YMAP_OP_REMOVE;
}

int yfw_map_do_these_match(const char *a, const char *b)
{
    return a != nullptr && b != nullptr && strcmp(a, b) == 0;
}

uint32_t yfw_map_add_to_node_hierarchy(MapContext *ctx, DataNode *node, int32_t level)
{
    bench::NullRequest *r = from(ctx);
    if (r->depth < bench::MAX_DEPTH) {
        r->hierarchy[r->depth] = node;
        r->levels[r->depth] = level;
    }
    ++r->depth;
    return 0;
}

uint32_t yfw_map_remove_from_node_hierarchy(MapContext *ctx, DataNode *)
{
    bench::NullRequest *r = from(ctx);
    if (r->depth > 0)
        --r->depth;
    return 0;
}

uint32_t yfw_map_update_current_list_node(MapContext *, const char *)
{
    return 0;
}

uint32_t yfw_add_to_output_list_ctx(MapContext *ctx, DataNode *, TargetTree *)
{
    ++from(ctx)->state.output_list_len;
    return 0;
}

uint32_t yfw_remove_from_output_list_ctx(MapContext *ctx, DataNode *, TargetTree *)
{
    --from(ctx)->state.output_list_len;
    return 0;
}

// The leaf of the newest container on the hierarchy that the path names.
uint32_t yfw_map_get_node_info(MapContext *ctx, const char *container_path, const char *leaf, const char **text)
{
    bench::NullRequest *r = from(ctx);
    const char *slash = container_path != nullptr ? strrchr(container_path, '/') : nullptr;
    const char *name = slash != nullptr ? slash + 1 : container_path;
    for (size_t i = r->depth < bench::MAX_DEPTH ? r->depth : bench::MAX_DEPTH; i > 0 && name != nullptr; --i) {
        const DataNode *c = r->hierarchy[i - 1];
        if (r->levels[i - 1] != 1 || c->tag == nullptr || strcmp(c->tag, name) != 0)
            continue;
        for (uint32_t k = 0; k < c->child_count && c->children != nullptr; ++k)
            if (c->children[k].tag != nullptr && leaf != nullptr && strcmp(c->children[k].tag, leaf) == 0) {
                *text = c->children[k].value;
                return 0;
            }
        break;
    }
    return 1;
}

uint32_t yfw_map_check_oc_leafref(MapContext *, const char *, const char *, const char *, DataNode *)
{
    return 0;
}

uint16_t yfw_map_util_itree_stack_size(MapContext *ctx)
{
    return static_cast<uint16_t>(from(ctx)->stack_size);
}

uint32_t yfw_map_util_itree_stack_peak(MapContext *ctx, ItreeStackEntry **entry)
{
    bench::NullRequest *r = from(ctx);
    if (r->stack_size == 0 || r->stack_size > bench::MAX_DEPTH)
        return 1;
    *entry = &r->stack[r->stack_size - 1];
    return 0;
}

uint32_t yfw_map_util_itree_stack_push(MapContext *ctx, DataNode *nodes, uint32_t count, ItreeCallback callback)
{
    bench::NullRequest *r = from(ctx);
    if (r->stack_size < bench::MAX_DEPTH)
        r->stack[r->stack_size] = ItreeStackEntry{nodes, count, callback};
    ++r->stack_size;
    return 0;
}

uint32_t yfw_map_util_itree_stack_pop(MapContext *ctx)
{
    bench::NullRequest *r = from(ctx);
    if (r->stack_size == 0)
        return 1;
    --r->stack_size;
    return 0;
}

// Error paths only: never reached by the benchmarks' requests.
char *yfw_strdup(const char *text, const char *)
{
    return text != nullptr ? strdup(text) : nullptr;
}

void qel_named_free(void *text)
{
    free(text);
}

void yfw_oc_error_path(MapContext *) {}

int yfw_debug_should_log(DebugContext *, int)
{
    return 0;
}

unsigned ret_nc_yfw_trace_index_incr(void)
{
    static unsigned next = 0;
    return ++next;
}

void _qel_dt_log_filter_adv(void *, int, int, int, int, uint64_t, uint32_t *, const char *, ...) {}

void _lstrace(void *, uint64_t, const char *) {}

void __strcat_to_buf(size_t size, char *buffer, const char *piece)
{
    if (buffer == nullptr || piece == nullptr || size == 0)
        return;
    size_t used = strnlen(buffer, size);
    if (used >= size - 1)
        return;
    size_t n = strlen(piece);
    if (n > size - 1 - used)
        n = size - 1 - used;
    memcpy(buffer + used, piece, n);
    buffer[used + n] = '\0';
}

} // extern "C"
