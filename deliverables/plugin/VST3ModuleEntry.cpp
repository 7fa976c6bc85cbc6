// Windows VST3 hosts look these up beside GetPluginFactory; some Linux hosts probe for them
// too. They live in the module target itself: nothing references them, so from a static
// library the linker would drop them.

extern "C" __attribute__((visibility("default"))) bool InitDll()
{
    return true;
}

extern "C" __attribute__((visibility("default"))) bool ExitDll()
{
    return true;
}
