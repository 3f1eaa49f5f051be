// The benchmarks' harness over the real host framework, with its recorder off.
#include <sstream>

#include "harness.hpp"

namespace bench
{

const char *const HOST_NAME = "host";

namespace
{

class RealHost : public Harness
{
  public:
    explicit RealHost(const yhost::NodeShape &shape) : shape_(shape) {}

    void begin(int32_t kind) override
    {
        tree_ = std::make_unique<yhost::SourceTree>(shape_);
        request_ = std::make_unique<yhost::Request>(kind);
        request_->set_record(false);
        request_->borrow_values(*tree_); // as the translator does
    }
    MapContext *ctx() override { return request_->ctx(); }
    DataNode *root() override { return tree_->root(); }
    TargetTree *target() override { return request_->target(); }
    size_t output_size() override
    {
        // Counts newline characters in the path listing, so "a\nb\n" gives 2 and a last line
        // without a newline would not count. The listing is built anew on each call.
        size_t lines = 0;
        for (char c : request_->target_tree().to_paths())
            lines += c == '\n';
        return lines;
    }
    void end() override
    {
        // The request goes first because begin() let it borrow values from the tree. After this
        // both pointers are null, so ctx(), root(), target() and output_size() need another
        // begin().
        request_.reset();
        tree_.reset();
    }

  private:
    // Held by reference, not copied: the caller's shape must outlive this harness, since each
    // begin() builds a new tree from it.
    const yhost::NodeShape &shape_;
    std::unique_ptr<yhost::SourceTree> tree_;
    std::unique_ptr<yhost::Request> request_;
};

} // namespace

std::unique_ptr<Harness> make_harness(const yhost::NodeShape &root)
{
    return std::make_unique<RealHost>(root);
}

} // namespace bench
