// The demo movie's test mode: qov.Extensions.DemoReport.report(what, answer, shown) appends
// its three arguments, as the movie sent them (hex digits of UTF-8, so that no escaping on the
// way changes them), as one line "what answer shown" to the file named by QOV_DEMO_REPORT.
#include "qov/CommandsPlugin.h"
#include "qov/CommandsPluginEntry.h"
#include "qov/SysStringHelper.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{

class CDemoReport_report : public CCommand
{
public:
    std::wstring GetMethodName() const override { return L"report"; }

    const wchar_t* OnExecute(CCommandsHandlerForm&,
                             const std::vector<std::wstring>& vParams) override
    {
        m_strReturn.clear();
        const char* pszPath = std::getenv("QOV_DEMO_REPORT");
        if (pszPath == nullptr || vParams.size() < 3)
        {
            return m_strReturn.c_str();
        }
        const CSysStringHelper* pHelper = CSysStringHelper::GetSingleton();
        std::ofstream file(pszPath, std::ios::app);
        file << pHelper->ToUTF8(vParams[0]) << ' ' << pHelper->ToUTF8(vParams[1]) << ' '
             << pHelper->ToUTF8(vParams[2]) << '\n';
        m_strReturn = file.good() ? L"true" : L"false";
        return m_strReturn.c_str();
    }
};

class CDemoReportModule : public CCommandsPlugin
{
public:
    static CDemoReportModule* GetSingleton()
    {
        static CDemoReportModule s_module;
        return &s_module;
    }

    bool Initialise() override
    {
        AddCommand(new CDemoReport_report);
        return true;
    }

    void OnUpdate() override {}

private:
    CDemoReportModule()
        : CCommandsPlugin(L"qov tests", L"1.0.0", L"qov.Extensions.DemoReport", true)
    {
    }
};

} // namespace

QOV_BUNDLE_ENTRY_POINTS(CDemoReportModule::GetSingleton())
