// Bundles built with qov_add_bundle: what they export, and how their entry points hand out the
// modules. Every test case runs in a process of its own, so each opens its bundles fresh.
#include "RecordingForm.h"
#include "qov/CommandsPlugin.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct SBundle
{
    void* pHandle = nullptr;
    int (*pfnGetNumPlugins)() = nullptr;
    CCommandsPlugin* (*pfnGetPluginInstance)(int) = nullptr;
    std::vector<CCommandsPlugin*>* pvPlugins = nullptr;
    bool* pbInitialised = nullptr;
};

std::string SharedObject(const std::string& strName)
{
    return std::string(QOV_CONTRACT_BUNDLE_DIR) + "/" + strName + ".bundle/Contents/Linux/" +
           strName + ".so";
}

// Never closed: module objects must outlive every pointer to them.
SBundle OpenPath(const std::string& strPath, int nMode = RTLD_NOW | RTLD_LOCAL)
{
    SBundle bundle;
    bundle.pHandle = dlopen(strPath.c_str(), nMode);
    EXPECT_NE(bundle.pHandle, nullptr) << dlerror();
    if (bundle.pHandle != nullptr)
    {
        bundle.pfnGetNumPlugins =
            reinterpret_cast<int (*)()>(dlsym(bundle.pHandle, "GetNumPlugins"));
        bundle.pfnGetPluginInstance =
            reinterpret_cast<CCommandsPlugin* (*)(int)>(dlsym(bundle.pHandle, "GetPluginInstance"));
        bundle.pvPlugins =
            static_cast<std::vector<CCommandsPlugin*>*>(dlsym(bundle.pHandle, "g_vPlugins"));
        bundle.pbInitialised = static_cast<bool*>(dlsym(bundle.pHandle, "initialised"));
    }
    return bundle;
}

SBundle Open(const std::string& strName, int nMode = RTLD_NOW | RTLD_LOCAL)
{
    return OpenPath(SharedObject(strName), nMode);
}

// The names in the dynamic symbol table that the shared object defines.
std::vector<std::string> DefinedDynamicSymbols(const std::string& strPath)
{
    const std::string strCommand = std::string(QOV_NM) + " -D --defined-only '" + strPath + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pPipe(popen(strCommand.c_str(), "r"), pclose);
    std::vector<std::string> vNames;
    if (!pPipe)
    {
        ADD_FAILURE() << "cannot run " << strCommand;
        return vNames;
    }
    char szLine[4096];
    while (fgets(szLine, sizeof(szLine), pPipe.get()) != nullptr)
    {
        std::string strLine(szLine);
        while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == '\r'))
        {
            strLine.pop_back();
        }
        // "<value> <type> <name>"
        const std::size_t nSpace = strLine.rfind(' ');
        vNames.push_back(nSpace == std::string::npos ? strLine : strLine.substr(nSpace + 1));
    }
    std::sort(vNames.begin(), vNames.end());
    return vNames;
}

TEST(ContractBundle, ExportsOnlyTheEntryPointsAndTheModuleList)
{
    const std::vector<std::string> vExpected = {"GetNumPlugins", "GetPluginInstance", "g_vPlugins",
                                                "initialised"};
    // The test bundles, and the System bundle, which links the platform libraries.
    for (const std::string& strPath :
         {SharedObject("ContractOne"), SharedObject("ContractTwo"), std::string(QOV_SYSTEM_BUNDLE)})
    {
        EXPECT_EQ(DefinedDynamicSymbols(strPath), vExpected) << strPath;
        SBundle bundle = OpenPath(strPath);
        EXPECT_NE(bundle.pfnGetNumPlugins, nullptr) << strPath;
        EXPECT_NE(bundle.pfnGetPluginInstance, nullptr) << strPath;
        EXPECT_NE(bundle.pvPlugins, nullptr) << strPath;
        EXPECT_NE(bundle.pbInitialised, nullptr) << strPath;
    }
}

TEST(ContractBundle, EntryPointsHandOutTheSameModules)
{
    struct SCase
    {
        const char* pszBundle;
        std::vector<std::wstring> vModules; // in index order
    };
    const SCase aCases[] = {
        {"ContractOne", {L"qov.One.A"}},               // one module
        {"ContractTwo", {L"qov.Two.A", L"qov.Two.B"}}, // two modules, in the listed order
    };
    CRecordingForm form(1);
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.pszBundle);
        SBundle bundle = Open(c.pszBundle);
        ASSERT_NE(bundle.pfnGetNumPlugins, nullptr);
        ASSERT_NE(bundle.pfnGetPluginInstance, nullptr);
        ASSERT_NE(bundle.pvPlugins, nullptr);
        ASSERT_NE(bundle.pbInitialised, nullptr);
        const int nCount = static_cast<int>(c.vModules.size());

        // Before GetNumPlugins the list is empty, and every index is outside it.
        EXPECT_FALSE(*bundle.pbInitialised);
        EXPECT_EQ(bundle.pfnGetPluginInstance(0), nullptr);

        EXPECT_EQ(bundle.pfnGetNumPlugins(), nCount);
        EXPECT_EQ(bundle.pfnGetNumPlugins(), nCount) << "a second call lists nothing twice";
        EXPECT_TRUE(*bundle.pbInitialised);
        ASSERT_EQ(bundle.pvPlugins->size(), c.vModules.size());

        for (int nIndex = 0; nIndex < nCount; ++nIndex)
        {
            CCommandsPlugin* pModule = bundle.pfnGetPluginInstance(nIndex);
            ASSERT_NE(pModule, nullptr);
            EXPECT_EQ(pModule, (*bundle.pvPlugins)[static_cast<std::size_t>(nIndex)]);
            EXPECT_EQ(pModule->m_strName, c.vModules[static_cast<std::size_t>(nIndex)]);

            ASSERT_TRUE(pModule->Initialise());
            CCommand* pCommand = pModule->GetCommand(L"name");
            ASSERT_NE(pCommand, nullptr);
            EXPECT_EQ(std::wstring(pCommand->OnExecute(form, {})), pModule->m_strName);
            pModule->Release();
            EXPECT_EQ(pModule->GetCommand(L"name"), nullptr);
            EXPECT_EQ(bundle.pfnGetPluginInstance(nIndex), pModule) << "same object after Release";
        }

        // Indices outside 0 to the count less one answer null instead of reading past the list.
        for (int nIndex : {-1, nCount, nCount + 1, INT_MAX, INT_MIN})
        {
            EXPECT_EQ(bundle.pfnGetPluginInstance(nIndex), nullptr) << "index " << nIndex;
        }
    }
}

TEST(ContractBundle, BundlesKeepTheirOwnModuleLists)
{
    // The first bundle's names enter the global scope; the second must still use its own.
    SBundle two = Open("ContractTwo", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(two.pfnGetNumPlugins, nullptr);
    ASSERT_EQ(two.pfnGetNumPlugins(), 2);

    SBundle one = Open("ContractOne");
    ASSERT_NE(one.pfnGetNumPlugins, nullptr);
    ASSERT_NE(one.pfnGetPluginInstance, nullptr);
    EXPECT_EQ(one.pfnGetNumPlugins(), 1);
    CCommandsPlugin* pModule = one.pfnGetPluginInstance(0);
    ASSERT_NE(pModule, nullptr);
    EXPECT_EQ(pModule->m_strName, L"qov.One.A");
    EXPECT_EQ(two.pvPlugins->size(), 2U);
}

} // namespace
