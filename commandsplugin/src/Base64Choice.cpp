#include "Base64Kernels.h"

#include <cstdlib>

namespace qov::base64
{

bool HasWideKernels()
{
#if defined(QOV_X86_KERNELS)
    static const bool s_bHas = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && std::getenv("QOV_PORTABLE_TEXT") == nullptr;
    }();
    return s_bHas;
#else
    return false;
#endif
}

} // namespace qov::base64
