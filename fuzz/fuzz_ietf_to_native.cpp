// IETF to native: ymap_iq_ietf_nacm_ietfnetconfacm_lvla_nacm on a fuzzed tree.
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return yfuzz::drive(data, size, yfuzz::Entry::IetfToNative);
}
