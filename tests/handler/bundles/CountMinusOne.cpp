// A bundle whose GetNumPlugins answers -1, the loader's own failure value.
class CCommandsPlugin;

extern "C" __attribute__((visibility("default"))) int GetNumPlugins()
{
    return -1;
}

extern "C" __attribute__((visibility("default"))) CCommandsPlugin* GetPluginInstance(int)
{
    return nullptr;
}
