// A bundle that reports one module but exports no GetPluginInstance.
extern "C" __attribute__((visibility("default"))) int GetNumPlugins()
{
    return 1;
}
