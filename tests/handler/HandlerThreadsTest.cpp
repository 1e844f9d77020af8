// The update pass on a thread of its own beside the host's calls: forms come and go while a
// module raises events into them on every pass. Run under ThreadSanitizer as well (tools/test).
#include "qov/CommandsHandler.h"
#include "qov/CommandsHandlerForm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Counts events delivered after Delete_Form returned; once destroyed, any call into it is a use
// after free, which the sanitizers report.
class CGuardedForm : public CCommandsHandlerForm
{
public:
    explicit CGuardedForm(int nID, bool bDeletesItself = false)
        : m_nID(nID), m_bDeletesItself(bDeletesItself)
    {
        m_strFormName = L"form" + std::to_wstring(nID);
    }

    int GetFormID() const override { return m_nID; }
    bool OnRaiseEvent(const std::wstring&, const std::wstring&) override
    {
        if (m_bRemoved)
        {
            ++s_nLateEvents;
        }
        ++m_nEvents;
        if (m_bDeletesItself)
        {
            CCommandsHandler::GetSingleton()->Delete_Form(m_nID);
        }
        return true;
    }

    const int m_nID;
    const bool m_bDeletesItself;
    std::atomic<int> m_nEvents{0};
    std::atomic<bool> m_bRemoved{false};
    static std::atomic<int> s_nLateEvents;
};

std::atomic<int> CGuardedForm::s_nLateEvents{0};

class HandlerThreads : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pHandler->Release();
        CGuardedForm::s_nLateEvents = 0;
        ASSERT_TRUE(m_pHandler->Initialise(QOV_HANDLER_EXT_DIR L"/ext-event-every-pass"));
        // The update thread of a host, without the loop's pauses, so that passes are many.
        m_updates = std::thread(
            [this]
            {
                while (!m_bStop)
                {
                    CCommandsHandler::SendModuleUpdate();
                    ++m_nPasses;
                }
            });
    }
    void TearDown() override
    {
        m_bStop = true;
        if (m_updates.joinable())
        {
            m_updates.join();
        }
        m_pHandler->Release();
    }

    // Generous: the sanitizers and a loaded machine slow the passes a great deal.
    static bool WaitFor(const std::atomic<int>& nValue, int nAtLeast)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (nValue < nAtLeast && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::yield();
        }
        return nValue >= nAtLeast;
    }

    CCommandsHandler* m_pHandler = CCommandsHandler::GetSingleton();
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nPasses{0};
    std::thread m_updates;
};

TEST_F(HandlerThreads, NoEventReachesAFormOnceDeleteFormReturned)
{
    // Four forms live at a time under ids 0 to 7; each round replaces the oldest.
    std::vector<std::unique_ptr<CGuardedForm>> vLive;
    for (int nRound = 0; nRound < 400; ++nRound)
    {
        const int nID = nRound % 8;
        auto pForm = std::make_unique<CGuardedForm>(nID);
        m_pHandler->Add_Form(nID, pForm.get());
        // The update thread has reached it: the deletion below races with its events.
        ASSERT_TRUE(WaitFor(pForm->m_nEvents, 1)) << "round " << nRound;
        EXPECT_EQ(m_pHandler->OnExecuteCommand(L"test.Events.ping", std::to_wstring(nID), L""),
                  L"pong");
        EXPECT_NE(m_pHandler->OnExecuteCommand(L"qov.initforms", std::to_wstring(nID), L"")
                      .find(L"form" + std::to_wstring(nID)),
                  std::wstring::npos);
        vLive.push_back(std::move(pForm));
        if (vLive.size() == 4)
        {
            CGuardedForm* pOldest = vLive.front().get();
            ASSERT_TRUE(m_pHandler->Delete_Form(pOldest->m_nID));
            pOldest->m_bRemoved = true;
            vLive.erase(vLive.begin()); // destroyed
        }
    }
    for (const auto& pForm : vLive)
    {
        EXPECT_TRUE(m_pHandler->Delete_Form(pForm->m_nID));
        pForm->m_bRemoved = true;
    }
    vLive.clear();
    EXPECT_EQ(CGuardedForm::s_nLateEvents, 0);
}

TEST_F(HandlerThreads, AFormMayDeleteItselfFromAnEventOnTheUpdateThread)
{
    // Delete_Form waits only for other threads: the event that calls it is on its own stack.
    // Ours waits for the rest of that event even when the event removed the form first and
    // ours finds nothing, so the form may be destroyed as soon as it returns.
    for (int nRound = 0; nRound < 200; ++nRound)
    {
        CGuardedForm form(nRound % 8, true);
        m_pHandler->Add_Form(form.m_nID, &form);
        ASSERT_TRUE(WaitFor(form.m_nEvents, 1));
        m_pHandler->Delete_Form(form.m_nID);
        form.m_bRemoved = true;
        EXPECT_EQ(m_pHandler->FindForm(form.m_nID), nullptr);
    }
    EXPECT_EQ(CGuardedForm::s_nLateEvents, 0);
}

TEST_F(HandlerThreads, ReleaseWaitsForTheRunningPass)
{
    CGuardedForm form(3);
    m_pHandler->Add_Form(3, &form);
    ASSERT_TRUE(WaitFor(form.m_nEvents, 1));
    m_pHandler->Release();
    form.m_bRemoved = true;
    // Passes go on over an empty module map.
    const int nAfter = form.m_nEvents;
    ASSERT_TRUE(WaitFor(m_nPasses, m_nPasses + 3));
    EXPECT_EQ(form.m_nEvents, nAfter);
    EXPECT_EQ(CGuardedForm::s_nLateEvents, 0);
}

TEST_F(HandlerThreads, DeleteFormWaitsForAHoldOnAnotherThread)
{
    CGuardedForm form(5);
    m_pHandler->Add_Form(5, &form);
    std::atomic<bool> bHeld{false};
    std::atomic<bool> bLetGo{false};
    std::thread holder(
        [&]
        {
            const CCommandsHandler::CFormUse use(*m_pHandler, 5);
            EXPECT_EQ(use.Get(), &form);
            bHeld = true;
            while (!bLetGo)
            {
                std::this_thread::yield();
            }
        });
    while (!bHeld)
    {
        std::this_thread::yield();
    }
    std::atomic<bool> bDeleted{false};
    std::thread deleter(
        [&]
        {
            EXPECT_TRUE(m_pHandler->Delete_Form(5));
            bDeleted = true;
        });
    // Delete_Form takes the form out of the table at once, then waits for the hold to end:
    // however long the pause after that lasts, it must not return meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (m_pHandler->FindForm(5) != nullptr && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::yield();
    }
    EXPECT_EQ(m_pHandler->FindForm(5), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(bDeleted);
    bLetGo = true;
    holder.join();
    deleter.join();
    EXPECT_TRUE(bDeleted);
}

TEST_F(HandlerThreads, TheFormTableUnderManyThreads)
{
    // Threads that register, hold, find and delete forms at once, beside the update thread's
    // events: the table's lock is contended all the time (ThreadSanitizer checks it too).
    constexpr int kThreads = 4;
    constexpr int kRounds = 3000;
    CGuardedForm shared(100);
    m_pHandler->Add_Form(100, &shared);
    std::atomic<int> nWrong{0};
    std::vector<std::thread> vThreads;
    for (int t = 0; t < kThreads; ++t)
    {
        vThreads.emplace_back(
            [&, t]
            {
                const int nID = 200 + t;
                for (int n = 0; n < kRounds; ++n)
                {
                    CGuardedForm form(nID);
                    m_pHandler->Add_Form(nID, &form);
                    {
                        const CCommandsHandler::CFormUse own(*m_pHandler, nID);
                        const CCommandsHandler::CFormUse other(*m_pHandler, 100);
                        if (own.Get() != &form || other.Get() != &shared ||
                            m_pHandler->FindForm(nID) != &form)
                        {
                            ++nWrong;
                        }
                    }
                    if (!m_pHandler->Delete_Form(nID) || m_pHandler->FindForm(nID) != nullptr)
                    {
                        ++nWrong;
                    }
                    form.m_bRemoved = true;
                }
            });
    }
    for (std::thread& thread : vThreads)
    {
        thread.join();
    }
    EXPECT_EQ(nWrong, 0);
    EXPECT_TRUE(m_pHandler->Delete_Form(100));
    shared.m_bRemoved = true;
    EXPECT_EQ(CGuardedForm::s_nLateEvents, 0);
}

} // namespace
