#include "CommandsPluginLoader.h"

#include "PlatformBundle.h"
#include "SysAssert.h"
#include "qov/SysStringHelper.h"
#include "qov/Version.h"

#include <cstddef>
#include <string>
#include <unordered_map>

CCommandsPluginLoader::CCommandsPluginLoader()
    : m_pfnGetNumPlugins(NULL), m_pfnGetPluginInstance(NULL)
{
}

// Neither releases the modules nor closes the bundle: both belong to the bundle's code.
CCommandsPluginLoader::~CCommandsPluginLoader()
{
    m_pfnGetPluginInstance = NULL;
    m_pfnGetNumPlugins = NULL;
    m_vPlugins.clear();
}

int CCommandsPluginLoader::ReadPlugins()
{
    QOV_ASSERT(IsLoaded() != NULL);
    if (m_pfnGetNumPlugins == NULL)
    {
        m_pfnGetNumPlugins = reinterpret_cast<PFNGetNumPlugins>(GetFunction("GetNumPlugins"));
        if (m_pfnGetNumPlugins == NULL)
        {
            return -1;
        }
    }
    const int nCount = m_pfnGetNumPlugins();
    // Module objects seen so far, with their index: every entry kept is a distinct object of
    // the bundle's, so the loader's memory is bounded by the modules actually handed out.
    std::unordered_map<CCommandsPlugin*, int> mapSeen;
    for (int i = 0; i < nCount; ++i)
    {
        if (!ReadPlugin(i))
        {
            return -1;
        }
        // Registration stops at a null module, so reading on would only cost memory: a count
        // of INT_MAX with one real module keeps two entries, not 2^31.
        CCommandsPlugin* pPlugin = m_vPlugins.back();
        if (pPlugin == NULL)
        {
            break;
        }
        // The same object at two indexes would be initialised twice: a fault of the bundle.
        const auto [it, bNew] = mapSeen.emplace(pPlugin, i);
        if (!bNew)
        {
            m_strError = "GetPluginInstance(" + std::to_string(i) +
                         ") returned the module of index " + std::to_string(it->second) + " again";
            m_vPlugins.clear();
            return -1;
        }
    }
    return nCount;
}

bool CCommandsPluginLoader::ReadPlugin(int nIndex)
{
    QOV_ASSERT(IsLoaded() != NULL);
    if (m_pfnGetPluginInstance == NULL)
    {
        m_pfnGetPluginInstance =
            reinterpret_cast<PFNGetPluginInstance>(GetFunction("GetPluginInstance"));
        if (m_pfnGetPluginInstance == NULL)
        {
            return false;
        }
    }
    // A null module is kept here; registration fails the bundle at its index.
    m_vPlugins.push_back(m_pfnGetPluginInstance(nIndex));
    return true;
}

// clang-format off
CCommandsPlugin* CCommandsPluginLoader::GetPlugin(int index) const
{
    QOV_ASSERT(index >= 0 && index < int( m_vPlugins.size() ));
    return m_vPlugins[static_cast<std::size_t>(index)];
}
// clang-format on

int CCommandsPluginLoader::GetNumPlugins() const
{
    return static_cast<int>(m_vPlugins.size());
}

bool CCommandsPluginLoader::CheckAbi(const std::wstring& strPath)
{
    std::string strFolder;
    if (!CSysStringHelper::GetSingleton()->NativeToUTF8(strPath, strFolder))
    {
        return true; // Open refuses such a path with its own reason.
    }
    const long nAbi = CPlatformBundle::AbiRecord(CPlatformBundle::SharedObjectPath(strFolder));
    if (nAbi < 0 || nAbi == QOV_ABI_VERSION)
    {
        return true;
    }
    m_strError = "built for qov ABI " + std::to_string(nAbi) + ", this host has ABI " +
                 std::to_string(QOV_ABI_VERSION);
    return false;
}
