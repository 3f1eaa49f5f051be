// Generated requests for the benchmarks: a seeded policy of N rules, in the form each entry point is
// handed by the framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ymap_host/host.hpp"

namespace bench
{

enum class Input {
    native_config,    // native "nacm" configuration, read (kind 0), to IETF
    native_counters,  // native "aaa-nacm" counters, read with state (kind 10), to IETF
    ietf_merge,       // the IETF policy as an edit (kind 1), nc:operation="merge" on "nacm"
    ietf_replace,     // the same with nc:operation="replace"
    ietf_delete,      // every rule deleted by its key, inside its rule list
    ietf_read_filter, // a read filter (kind 0): all groups, and every rule selected by its key
};

struct Request {
    yhost::NodeShape root;
    int32_t kind = 0;
    size_t nodes = 0;       // source nodes in the tree, the root included
    const char *entry = ""; // the exported walker that takes this tree
};

// The request for that input and size (seed 1).  The last one built is kept, so that a benchmark
// called repeatedly for one size builds its input once.
const Request &request(Input input, uint64_t rules);

// The policy written by the seeded generator, as XML text.
std::string generated_xml(bool native, uint64_t rules, uint64_t seed);

// NodeShape tree of a whole XML document: element name, namespace URI, text of an element without
// child elements, nc:operation.  Empty root tag when the text is not well-formed.
yhost::NodeShape shape_from_xml(const std::string &xml);

size_t count_nodes(const yhost::NodeShape &shape);

} // namespace bench
