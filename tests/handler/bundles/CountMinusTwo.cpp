// A bundle whose GetNumPlugins answers -2: no module is read, and GetPluginInstance, which
// must never be called, is missing.
extern "C" __attribute__((visibility("default"))) int GetNumPlugins()
{
    return -2;
}
