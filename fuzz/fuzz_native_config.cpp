// Native configuration to IETF: ymap_qi_ietf_nacm_tarselzephqmaaanacmcfg_lvla_nacm on a fuzzed tree.
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return yfuzz::drive(data, size, yfuzz::Entry::NativeConfig);
}
