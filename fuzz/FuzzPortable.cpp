// Linked into the "_portable" twin of a target: the string helper then takes its portable
// paths instead of the processor-specific ones, which it chooses once, on first use.
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* /*pArgc*/, char*** /*pArgv*/)
{
    setenv("QOV_PORTABLE_TEXT", "1", 1);
    return 0;
}
