// A seeded access-control policy, produced one rule list at a time so that a policy of any size is
// written without being held in memory.  The same seed and size always give the same policy, on every
// platform: the random numbers come from our own generator, not from the standard distributions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gen
{

// splitmix64: small, fast, and the same sequence everywhere.
class Random
{
  public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [0, n); 0 when n is 0.
    uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(next() % n); }
    // True with probability num/den.
    bool chance(uint32_t num, uint32_t den) { return below(den) < num; }

  private:
    uint64_t state_;
};

struct Defaults {
    // Empty text: the leaf is left out.
    std::string read_default, write_default, exec_default, enable_external_groups;
};

struct Group {
    std::string name;
    std::vector<std::string> users;
};

enum class RuleType { none, rpc_name, path };

struct Rule {
    std::string name;
    std::string module_name; // empty: left out
    RuleType type = RuleType::none;
    std::string type_value;        // rpc name or data path
    std::string access_operations; // empty: left out; else canonical order or "*"
    std::string action;            // always present: the standard model requires it
    std::string comment;           // empty: left out
};

struct RuleList {
    std::string name;
    std::vector<std::string> groups;
    std::vector<Rule> rules;
};

// Namespace prefixes the generated data paths use; every output declares them on its top element.
struct Prefix {
    const char *prefix;
    const char *uri;
};
extern const Prefix PATH_PREFIXES[3];

// Receives the policy in document order: the defaults, every group, every rule list, the end.
class Sink
{
  public:
    virtual ~Sink() = default;
    virtual void begin(const Defaults &defaults) = 0;
    virtual void group(const Group &group) = 0;
    virtual void rule_list(const RuleList &list) = 0;
    virtual void end() = 0;
};

// Generates the policy with exactly `rules` rules in all.
void generate(uint64_t seed, uint64_t rules, Sink &sink);

} // namespace gen
