#include "TextKernels.h"

#include <cstdlib>

namespace qov::text
{

#if defined(QOV_X86_KERNELS)
bool DetectWideKernels()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
           std::getenv("QOV_PORTABLE_TEXT") == nullptr;
}
#endif

} // namespace qov::text
