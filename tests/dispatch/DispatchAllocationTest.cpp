// Running out of memory while a call is answered ends that call only. The test program
// replaces the global allocator so that, while armed, a request above a limit fails as it
// would under a memory limit.
#include "DispatchFixture.h"
#include "ReplacedAllocator.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

namespace
{

std::atomic<size_t> g_nLimit{0}; // 0: no limit

} // namespace

void* qovtest::Allocate(size_t nSize)
{
    const size_t nLimit = g_nLimit.load();
    void* p = nLimit != 0 && nSize > nLimit ? nullptr : std::malloc(nSize ? nSize : 1);
    if (p == nullptr)
    {
        throw std::bad_alloc();
    }
    return p;
}

namespace
{

using CDispatchAllocation = qovtest::CHandlerTest;

TEST_F(CDispatchAllocation, OutOfMemoryWhileAnsweringAnswersTheEmptyText)
{
    LoadEcho();
    CRecordingForm form(0);
    m_pHandler->Add_Form(0, &form);

    // The command's result and its copy fit; the answer's encoding needs an eighth more.
    const size_t nLength = 1u << 20;
    const std::wstring strArgs = L"<{vard}>" + std::to_wstring(nLength);
    const std::wstring strRequest =
        L"<invoke name=\"qov.Test.Echo.fill\"><arguments><string>0</string><string>" + strArgs +
        L"</string></arguments></invoke>";
    g_nLimit = (nLength + 1) * sizeof(wchar_t) + nLength / 4;
    std::wstring strAnswer = L"unset";
    EXPECT_NO_THROW(strAnswer = m_pHandler->OnExecuteCommand(L"qov.Test.Echo.fill", L"0", strArgs));
    EXPECT_EQ(strAnswer, L"");
    strAnswer = L"unset";
    EXPECT_NO_THROW(strAnswer = m_pHandler->OnExecuteCommandEI(strRequest));
    EXPECT_EQ(strAnswer, L"");
    g_nLimit = 0;

    // The next call is served as ever.
    EXPECT_EQ(m_pHandler->OnExecuteCommand(L"qov.Test.Echo.ret", L"0", L"<{vard}>ok"), L"ok");
    EXPECT_EQ(m_pHandler->OnExecuteCommand(L"qov.Test.Echo.fill", L"0", strArgs).size(), nLength);
    EXPECT_TRUE(m_vAlerts.empty()); // the failures were not the command's
    m_pHandler->Delete_Form(0);
}

} // namespace
