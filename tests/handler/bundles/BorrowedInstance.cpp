// A bundle that reports one module but leaves GetPluginInstance to a library it links
// (LendsInstance.cpp), which must not stand in for it.
extern "C" int GetPluginInstanceOfLender();

extern "C" __attribute__((visibility("default"))) int GetNumPlugins()
{
    // A call into the library, so that the linker keeps it as a dependency of the bundle.
    return GetPluginInstanceOfLender() + 1;
}
