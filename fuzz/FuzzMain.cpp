// The libFuzzer entry of one target; VEXLO_FUZZ_ENTRY names its body in
// fuzz/entries/FuzzEntries.h (see fuzz/CMakeLists.txt).
#include "fuzz/entries/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vexlo::fuzz::VEXLO_FUZZ_ENTRY(data, size);
    return 0;
}
