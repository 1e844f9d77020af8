// A string record whose byte count claims more than the file holds must fail before anything
// of that size is allocated. The test program replaces the global allocator to see the largest
// request made while a record is read.
#include "ReplacedAllocator.h"
#include "SysFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace
{

std::atomic<bool> g_bWatching{false};
std::atomic<size_t> g_nLargest{0};

} // namespace

void* qovtest::Allocate(size_t nSize)
{
    if (g_bWatching.load() && nSize > g_nLargest.load())
    {
        g_nLargest.store(nSize);
    }
    void* p = std::malloc(nSize ? nSize : 1);
    if (p == nullptr)
    {
        throw std::bad_alloc();
    }
    return p;
}

namespace
{

TEST(ReadStringAllocation, CorruptCountAllocatesNothingOfItsSize)
{
    struct SRow
    {
        const char* pszName;
        std::string strRecord;
    };
    const SRow rows[] = {
        {"2 GiB claimed, 3 bytes present", std::string("\xFF\xFF\xFF\x7F"
                                                       "abc",
                                                       7)},
        {"1 MiB claimed, nothing present", std::string("\x00\x00\x10\x00", 4)},
        {"one byte more than present", std::string("\x04\x00\x00\x00"
                                                   "abc",
                                                   7)},
    };
    for (const SRow& row : rows)
    {
        SCOPED_TRACE(row.pszName);
        FILE* fp = std::tmpfile();
        ASSERT_NE(fp, nullptr);
        ASSERT_EQ(std::fwrite(row.strRecord.data(), 1, row.strRecord.size(), fp),
                  row.strRecord.size());
        std::rewind(fp);
        CSysFile file(fp);
        std::wstring str = L"kept";
        g_nLargest = 0;
        g_bWatching = true;
        const bool bRead = file.ReadString(str, false);
        g_bWatching = false;
        EXPECT_FALSE(bRead);
        EXPECT_EQ(str, L"kept");
        EXPECT_EQ(g_nLargest.load(), 0u);
        std::fclose(fp);
    }
}

} // namespace
