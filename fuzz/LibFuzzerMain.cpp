// The libFuzzer entry of one target; FUZZ_ENTRY names its function (see FuzzTargets.h).

#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) { return FUZZ_ENTRY(Data, Size); }
