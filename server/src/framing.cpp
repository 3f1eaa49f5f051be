/*
 * Checks a NETCONF byte stream against its framing as the bytes arrive, keeping its place between
 * calls, so input may be split anywhere. feed() skips over runs of message text and hands the
 * bytes that matter to step(), a state machine. The hello ends with the marker and settles which
 * framing follows: chunks, or the marker again. The first violation is final: later calls to
 * feed() return false at once.
 */
#include "framing.hpp"

#include <algorithm>
#include <cstring>

namespace ymapd
{

namespace
{
constexpr char kMarker[] = "]]>]]>";
constexpr size_t kMarkerSize = sizeof kMarker - 1;
} // namespace

bool FramingCheck::fail(const char *reason)
{
    broken_ = true;
    why_ = reason;
    return false;
}

bool FramingCheck::feed(const char *data, size_t size)
{
    if (broken_)
        return false;
    const char *end = data + size;
    while (data < end) {
        size_t left = static_cast<size_t>(end - data);
        size_t skip = 0;
        if (state_ == State::Data) {
            // With 100 bytes of the chunk still due and 30 left in the buffer, 30 are skipped and
            // size_ stays 70 for the next call.
            skip = static_cast<size_t>(std::min<uint64_t>(size_, left)); // chunk bytes: counted, not read
            size_ -= skip;
            if (size_ == 0)
                state_ = State::ChunkLf;
        } else if (state_ == State::EndMarked && marker_ == 0) {
            // Only while no part of the marker is matched; a partial match has to go through
            // step_marker() byte by byte.
            const void *bracket = memchr(data, kMarker[0], left); // text up to the next ']'
            skip = bracket ? static_cast<size_t>(static_cast<const char *>(bracket) - data) : left;
        }
        if (skip > 0) {
            // Skipped bytes bypass step(), so they are counted against the limit here.
            message_ += skip;
            if (message_ > kMaxMessage)
                return fail("message too large");
            data += skip;
            continue;
        }
        if (!step(*data++))
            return false;
    }
    return true;
}

// "]]>]]>" ends the hello and every NETCONF 1.0 message.
bool FramingCheck::step_marker(char c)
{
    if (c == kMarker[marker_]) {
        ++marker_;
    } else {
        // The longest start of the marker that ends here ("]]]" still holds "]]").
        std::string seen = std::string(kMarker, marker_) + c;
        marker_ = 0;
        // After "]]", another ']' gives "]]]": k = 3 fails, k = 2 matches, so a following ">]]>"
        // still completes the marker.
        for (size_t k = std::min(seen.size(), kMarkerSize - 1); k > 0; --k)
            if (seen.compare(seen.size() - k, k, kMarker, k) == 0) {
                marker_ = k;
                break;
            }
    }
    if (marker_ < kMarkerSize)
        return true;
    marker_ = 0;
    message_ = 0;
    if (state_ == State::Hello) {
        bool chunked = hello_.find("urn:ietf:params:netconf:base:1.1") != std::string::npos;
        // Swapping with an empty string releases the buffer, which clear() need not do.
        std::string().swap(hello_);
        state_ = chunked ? State::ChunkLf : State::EndMarked;
    }
    return true;
}

bool FramingCheck::step(char c)
{
    if (++message_ > kMaxMessage)
        return fail("message too large");
    switch (state_) {
    case State::Hello:
        hello_ += c;
        return step_marker(c);
    case State::EndMarked:
        return step_marker(c);
    case State::ChunkLf:
        if (c != '\n')
            return fail("a chunk header must start with a line feed");
        state_ = State::ChunkHash;
        return true;
    case State::ChunkHash:
        if (c != '#')
            return fail("a chunk header must start with '#'");
        state_ = State::SizeFirst;
        return true;
    case State::SizeFirst:
        // A second '#' in place of a size starts the end of chunks.
        if (c == '#') {
            state_ = State::EndLf;
            return true;
        }
        if (c < '1' || c > '9')
            return fail("a chunk size must start with a digit from 1 to 9");
        size_ = static_cast<uint64_t>(c - '0');
        digits_ = 1;
        state_ = State::SizeDigits;
        return true;
    case State::SizeDigits:
        if (c == '\n') {
            if (size_ > 4294967295u)
                return fail("a chunk size must be at most 4294967295");
            // Refuses an oversized chunk from its header, before its data arrives.
            if (message_ + size_ > kMaxMessage)
                return fail("message too large");
            state_ = State::Data;
            return true;
        }
        // Ten digits fit in 64 bits, so size_ cannot wrap before the range check at the line feed.
        if (c < '0' || c > '9' || ++digits_ > 10)
            return fail("a chunk size must be a number of up to 10 digits");
        size_ = size_ * 10 + static_cast<uint64_t>(c - '0');
        return true;
    case State::EndLf:
        if (c != '\n')
            return fail("the end of chunks must be \"\\n##\\n\"");
        message_ = 0;
        state_ = State::ChunkLf;
        return true;
    case State::Data:
        if (--size_ == 0)
            state_ = State::ChunkLf;
        return true;
    }
    return true;
}

} // namespace ymapd
