/*
 * Settles once per process which vector level the codec may use, from the processor's features and
 * two environment variables, and keeps the answer in a function-local static, so later changes to
 * the environment have no effect.
 */
#include "Base64Kernels.h"

#include <cstdlib>

namespace qov::base64
{

EKernels WideKernels()
{
#if defined(QOV_X86_KERNELS)
    static const EKernels s_eKernels = []
    {
        __builtin_cpu_init();
        // Only presence counts: a variable set to "0" still lowers the level.
        if (!__builtin_cpu_supports("avx2") || std::getenv("QOV_PORTABLE_TEXT") != nullptr)
        {
            return QOV_BASE64_PLAIN;
        }
        // The check covers the operating system's saving of the 512-bit registers too.
        const bool bAvx512 = __builtin_cpu_supports("avx512f") &&
                             __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vbmi");
        return bAvx512 && std::getenv("QOV_NO_AVX512") == nullptr ? QOV_BASE64_AVX512
                                                                  : QOV_BASE64_AVX2;
    }();
    return s_eKernels;
#else
    return QOV_BASE64_PLAIN;
#endif
}

} // namespace qov::base64
