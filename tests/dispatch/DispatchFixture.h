#pragma once

// What the dispatch tests share: a host form, a fixture that records message boxes instead of
// showing them and releases the handler after each test, and the echo bundle's location.

#include "EchoCodec.h"
#include "RecordingForm.h"
#include "qov/CommandsHandler.h"
#include "qov/CommandsHandlerForm.h"
#include "qov/SysStringHelper.h"
#include "qov/System.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qovtest
{

class CHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_pHandler = CCommandsHandler::GetSingleton();
        CSystem::GetSingleton()->SetAlertPresenter(
            [this](const CSysAlert& alert)
            {
                m_vAlerts.push_back(alert);
                return 0;
            });
    }

    void TearDown() override
    {
        m_pHandler->Release();
        CSystem::GetSingleton()->SetAlertPresenter({});
    }

    // Registers the echo bundle (qov.Test.Echo); fails the test when it cannot.
    void LoadEcho()
    {
        const std::wstring strPath =
            CSysStringHelper::GetSingleton()->FromUTF8(QOV_DISPATCH_ECHO_BUNDLE);
        ASSERT_TRUE(m_pHandler->RegisterPlugin(strPath, nullptr)) << QOV_DISPATCH_ECHO_BUNDLE;
    }

    CCommandsHandler* m_pHandler = nullptr;
    std::vector<CSysAlert> m_vAlerts;
};

} // namespace qovtest
