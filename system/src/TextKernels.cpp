#include "TextKernels.h"

#include <cstdlib>

namespace qov::text
{

#if defined(QOV_X86_KERNELS)
ETextKernels DetectTextKernels()
{
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("popcnt") ||
        std::getenv("QOV_PORTABLE_TEXT") != nullptr)
    {
        return QOV_TEXT_PLAIN;
    }
    // The check covers the operating system's saving of the 512-bit registers too (valgrind,
    // which does not run AVX-512, hides it).
    const bool bAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                         __builtin_cpu_supports("avx512cd") &&
                         __builtin_cpu_supports("avx512vbmi") &&
                         __builtin_cpu_supports("avx512vbmi2");
    return bAvx512 && std::getenv("QOV_NO_AVX512") == nullptr ? QOV_TEXT_AVX512 : QOV_TEXT_AVX2;
}
#endif

} // namespace qov::text
