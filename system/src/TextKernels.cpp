#include "TextKernels.h"

#include <cstdlib>

namespace qov::text
{

#if defined(QOV_X86_KERNELS)
bool HasWideKernels()
{
    static const bool s_bHas = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
               std::getenv("QOV_PORTABLE_TEXT") == nullptr;
    }();
    return s_bHas;
}
#endif

} // namespace qov::text
