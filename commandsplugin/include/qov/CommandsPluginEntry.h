#pragma once

// The two C entry points of a bundle, and the module list behind them.
//
// In exactly one source file of a bundle:
//
//     #include "qov/CommandsPluginEntry.h"
//     QOV_BUNDLE_ENTRY_POINTS(CMyModule::GetSingleton(), CMyOtherModule::GetSingleton())
//
// The first GetNumPlugins call evaluates the module expressions once, in order, and keeps the
// pointers in g_vPlugins; later calls return the same count and GetPluginInstance the same
// objects for the life of the process. GetPluginInstance answers null for an index outside
// 0 to the count less one. Build the bundle with qov_add_bundle (CMake), whose linker
// version script exports these names and nothing else, so two bundles never collide.

#include <cstddef>
#include <vector>

class CCommandsPlugin;

// qov_add_bundle's link fails without qov_bundle_lacks_QOV_BUNDLE_ENTRY_POINTS, which only
// this macro defines (hidden; the bundle exports only the four names below).
#define QOV_BUNDLE_ENTRY_POINTS(...)                                                               \
    extern "C" __attribute__((visibility("hidden"), used))                                         \
    const char qov_bundle_lacks_QOV_BUNDLE_ENTRY_POINTS = 0;                                       \
    extern "C" __attribute__((visibility("default"))) std::vector<CCommandsPlugin*> g_vPlugins;    \
    extern "C" __attribute__((visibility("default"))) bool initialised;                            \
    std::vector<CCommandsPlugin*> g_vPlugins;                                                      \
    bool initialised = false;                                                                      \
    extern "C" __attribute__((visibility("default"))) int GetNumPlugins()                          \
    {                                                                                              \
        if (!initialised)                                                                          \
        {                                                                                          \
            g_vPlugins = {__VA_ARGS__};                                                            \
            initialised = true;                                                                    \
        }                                                                                          \
        return static_cast<int>(g_vPlugins.size());                                                \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) CCommandsPlugin* GetPluginInstance(          \
        int nIndex)                                                                                \
    {                                                                                              \
        if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= g_vPlugins.size())                   \
        {                                                                                          \
            return nullptr;                                                                        \
        }                                                                                          \
        return g_vPlugins[static_cast<std::size_t>(nIndex)];                                       \
    }
