// Replaces operator new to count the heap allocations of each thread (qovbench::Allocations).
#include "BenchModule.h"

#include <cstdlib>
#include <new>

namespace
{

thread_local size_t t_nAllocations = 0;

} // namespace

size_t qovbench::Allocations()
{
    return t_nAllocations;
}

// The replacements pair malloc with free; GCC cannot see that once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t nSize)
{
    ++t_nAllocations;
    if (void* p = std::malloc(nSize ? nSize : 1))
    {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t /*nSize*/) noexcept
{
    std::free(p);
}
