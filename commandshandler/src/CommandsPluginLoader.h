#pragma once

// One loaded bundle and the modules it reported through its entry points.

#include "SysPluginLoader.h"

#include <vector>

class CCommandsPlugin;

class QOV_EXPORT CCommandsPluginLoader : public CSysPluginLoader
{
public:
    CCommandsPluginLoader();
    ~CCommandsPluginLoader() override;

    // Calls the bundle's GetNumPlugins and reads the modules into m_vPlugins, up to and with
    // the first null one, so that its memory is bounded by the modules actually handed out,
    // whatever count the bundle claims. Returns the count, or -1 when an entry point is
    // missing or one module object is handed out at two indexes (m_strError tells which). A
    // count below -1 reads nothing and is returned as it is. The bundle must be open (an
    // assertion otherwise).
    int ReadPlugins();
    // Appends the bundle's module at nIndex, null included; false when GetPluginInstance is
    // missing. The bundle must be open.
    bool ReadPlugin(int nIndex);
    // The module read at nIndex, 0 to GetNumPlugins() less one (an assertion otherwise).
    CCommandsPlugin* GetPlugin(int nIndex) const;
    int GetNumPlugins() const;
    // Before Open, without running any of the bundle's code: false, with the reason in
    // m_strError, when the bundle records a framework ABI other than this one. A bundle
    // without the record (built by hand) passes.
    bool CheckAbi(const std::wstring& strPath);

    using PFNGetNumPlugins = int (*)();
    using PFNGetPluginInstance = CCommandsPlugin* (*)(int);

    PFNGetNumPlugins m_pfnGetNumPlugins;
    PFNGetPluginInstance m_pfnGetPluginInstance;
    std::vector<CCommandsPlugin*> m_vPlugins;
};
