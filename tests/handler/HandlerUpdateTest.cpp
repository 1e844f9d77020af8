// The module update: one pass with SendModuleUpdate, and the loop ThreadFunc on a test thread.
#include "qov/CommandsHandler.h"
#include "qov/CommandsPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Counts its updates; the order list is only touched from the test's own thread.
class CCountingModule : public CCommandsPlugin
{
public:
    CCountingModule(const std::wstring& strName, std::vector<std::wstring>* pOrder = nullptr)
        : CCommandsPlugin(L"test", L"1.0.0", strName, true), m_pOrder(pOrder)
    {
    }
    bool Initialise() override { return true; }
    void OnUpdate() override
    {
        if (++m_nUpdates == m_nStopAt)
        {
            CCommandsHandler::GetSingleton()->m_bStopModuleUpdate = true;
        }
        if (m_pOrder)
        {
            m_pOrder->push_back(m_strName);
        }
    }

    std::vector<std::wstring>* m_pOrder;
    std::atomic<int> m_nUpdates{0};
    // The update during which the module sets the stop flag; 0 for none.
    int m_nStopAt = 0;
};

class HandlerUpdate : public ::testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    void Reset()
    {
        m_pHandler->Release();
        m_pHandler->m_bStopModuleUpdate = false;
        m_pHandler->m_bModuleUpdateEnabled = false;
    }

    // Runs ThreadFunc on a thread of its own, as a host would.
    void StartLoop()
    {
        m_thread = std::thread([this] { m_pResult = CCommandsHandler::ThreadFunc(nullptr); });
    }
    void StopLoop()
    {
        m_pHandler->m_bStopModuleUpdate = true;
        m_thread.join();
    }
    // Generous: a loaded machine may delay the loop's sleeps a great deal.
    static bool WaitFor(const std::atomic<int>& nValue, int nAtLeast)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (nValue < nAtLeast && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return nValue >= nAtLeast;
    }

    CCommandsHandler* m_pHandler = CCommandsHandler::GetSingleton();
    std::thread m_thread;
    void* m_pResult = &m_thread;
};

TEST_F(HandlerUpdate, SendModuleUpdateCallsEachModuleOnceInNameOrder)
{
    CCommandsHandler::SendModuleUpdate(); // no module: nothing to do

    std::vector<std::wstring> vOrder;
    CCountingModule zeta(L"test.Zeta", &vOrder);
    CCountingModule alpha(L"test.Alpha", &vOrder);
    m_pHandler->AddPluginLookup(L"test.Zeta", &zeta);
    m_pHandler->AddPluginLookup(L"test.Alpha", &alpha);
    m_pHandler->AddPluginLookup(L"test.Null", nullptr); // skipped
    CCommandsHandler::SendModuleUpdate();

    EXPECT_EQ(vOrder, (std::vector<std::wstring>{L"test.Alpha", L"test.Zeta"}));
    EXPECT_EQ(alpha.m_nUpdates, 1);
    EXPECT_EQ(zeta.m_nUpdates, 1);
}

TEST_F(HandlerUpdate, SendModuleUpdateIgnoresTheFlags)
{
    CCountingModule module(L"test.Module");
    m_pHandler->AddPluginLookup(L"test.Module", &module);
    m_pHandler->m_bStopModuleUpdate = true;
    CCommandsHandler::SendModuleUpdate();
    EXPECT_EQ(module.m_nUpdates, 1);
}

TEST_F(HandlerUpdate, LoopWithStopSetEndsBeforeItsFirstPass)
{
    CCountingModule module(L"test.Module");
    m_pHandler->AddPluginLookup(L"test.Module", &module);
    m_pHandler->m_bModuleUpdateEnabled = true;
    m_pHandler->m_bStopModuleUpdate = true;
    EXPECT_EQ(CCommandsHandler::ThreadFunc(nullptr), nullptr);
    EXPECT_EQ(module.m_nUpdates, 0);
}

TEST_F(HandlerUpdate, LoopUpdatesWhileEnabledAndEndsOnStop)
{
    CCountingModule module(L"test.Module");
    m_pHandler->AddPluginLookup(L"test.Module", &module);
    m_pHandler->m_bModuleUpdateEnabled = true;
    StartLoop();
    EXPECT_TRUE(WaitFor(module.m_nUpdates, 3));
    StopLoop();
    EXPECT_EQ(m_pResult, nullptr);
}

TEST_F(HandlerUpdate, LoopTestsStopBeforeEveryCycleAndPausesAfterEachPass)
{
    CCountingModule module(L"test.Module");
    module.m_nStopAt = 3;
    m_pHandler->AddPluginLookup(L"test.Module", &module);
    m_pHandler->m_bModuleUpdateEnabled = true;
    const auto start = std::chrono::steady_clock::now();
    StartLoop();
    m_thread.join();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    // Stopped during the third pass: no fourth, and a 40 ms pause followed each pass.
    EXPECT_EQ(module.m_nUpdates, 3);
    EXPECT_GE(elapsed, std::chrono::milliseconds(3 * 40));
    EXPECT_EQ(m_pResult, nullptr);
}

TEST_F(HandlerUpdate, LoopIdlesWhileDisabled)
{
    CCountingModule module(L"test.Module");
    m_pHandler->AddPluginLookup(L"test.Module", &module);
    StartLoop();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(module.m_nUpdates, 0);

    // Enabling it later starts the passes without restarting the loop.
    m_pHandler->m_bModuleUpdateEnabled = true;
    EXPECT_TRUE(WaitFor(module.m_nUpdates, 1));
    StopLoop();
    EXPECT_EQ(m_pResult, nullptr);
}

TEST_F(HandlerUpdate, ThreadOperationsStartNothing)
{
    EXPECT_TRUE(m_pHandler->InitialiseThread());
    m_pHandler->StopModuleUpdate();
    m_pHandler->ReleaseThread();
    EXPECT_FALSE(m_pHandler->m_bStopModuleUpdate);
    EXPECT_FALSE(m_pHandler->m_bModuleUpdateEnabled);
}

} // namespace
