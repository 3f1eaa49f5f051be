// What a benchmark needs from a host: a fresh source tree and a fresh request for every walk.  Two
// implementations: the real host framework (real_host.cpp) and the null host (null_host.cpp), one per
// benchmark executable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ymap_host/host.hpp"

namespace bench
{

class Harness
{
  public:
    virtual ~Harness() = default;
    // A fresh copy of the source tree, and a request of that kind with an empty target, for one walk.
    virtual void begin(int32_t kind) = 0;
    virtual MapContext *ctx() = 0;
    virtual DataNode *root() = 0;
    virtual TargetTree *target() = 0;
    // What the last walk produced (number of adds, or target lines), for the sanity check.
    virtual size_t output_size() = 0;
    // Releases what begin() made (not timed).
    virtual void end() = 0;
};

// The harness of this executable for that source tree.
std::unique_ptr<Harness> make_harness(const yhost::NodeShape &root);

// "host" or "null".
extern const char *const HOST_NAME;

} // namespace bench
