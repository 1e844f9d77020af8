// Linked into the "_avx2" twin of a target: the string helper then takes its AVX2 paths where
// the processor has AVX-512 too, instead of the AVX-512 ones, which it chooses once, on first
// use.
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* /*pArgc*/, char*** /*pArgv*/)
{
    setenv("QOV_NO_AVX512", "1", 1);
    return 0;
}
