// Checks the framing of one NETCONF stream from a client as it arrives: the hello and NETCONF 1.0
// messages end with "]]>]]>"; when the client's hello offers base:1.1 (this device always does, so
// 1.1 is what both then speak) the messages after it are chunks "\n#SIZE\n" + SIZE bytes, ended by
// "\n##\n", SIZE from 1 to 4294967295 without leading zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ymapd
{

class FramingCheck
{
  public:
    static constexpr uint64_t kMaxMessage = 32u << 20; // a larger message ends the session

    // False once the stream has broken its framing (and from then on); `why()` says how.
    bool feed(const char *data, size_t size);
    const std::string &why() const { return why_; }

  private:
    enum class State { Hello, EndMarked, ChunkLf, ChunkHash, SizeFirst, SizeDigits, EndLf, Data };
    bool fail(const char *reason);
    bool step(char c);
    bool step_marker(char c);

    State state_ = State::Hello;
    std::string hello_;
    size_t marker_ = 0;    // bytes of "]]>]]>" matched so far
    uint64_t message_ = 0; // bytes of the current message
    uint64_t size_ = 0;    // chunk size being read, or bytes left in the chunk
    unsigned digits_ = 0;
    bool broken_ = false;
    std::string why_;
};

} // namespace ymapd
