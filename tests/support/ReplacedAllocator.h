// Replaces the global allocator of a test program with qovtest::Allocate, which the program
// defines (to watch or fail requests); every release goes to free. Include it in one source
// file of the program only: it defines the replacements.
#pragma once

#include <cstddef>
#include <cstdlib>

namespace qovtest
{
void* Allocate(std::size_t nSize);
} // namespace qovtest

// Visible to the libraries, whose allocations are the ones that matter.
__attribute__((visibility("default"))) void* operator new(std::size_t nSize)
{
    return qovtest::Allocate(nSize);
}
__attribute__((visibility("default"))) void* operator new[](std::size_t nSize)
{
    return qovtest::Allocate(nSize);
}
__attribute__((visibility("default"))) void operator delete(void* p) noexcept
{
    std::free(p);
}
__attribute__((visibility("default"))) void operator delete[](void* p) noexcept
{
    std::free(p);
}
__attribute__((visibility("default"))) void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
__attribute__((visibility("default"))) void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
