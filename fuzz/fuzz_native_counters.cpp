// Native counters to IETF: ymap_qi_ietf_nacm_tarselzephqmaaanacmoper_lvla_aaanacm on a fuzzed tree.
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return yfuzz::drive(data, size, yfuzz::Entry::NativeCounters);
}
