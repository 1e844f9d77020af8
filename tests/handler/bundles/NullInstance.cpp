// A bundle that reports one module and hands out null for it.
class CCommandsPlugin;

extern "C" __attribute__((visibility("default"))) int GetNumPlugins()
{
    return 1;
}

extern "C" __attribute__((visibility("default"))) CCommandsPlugin* GetPluginInstance(int)
{
    return nullptr;
}
