// The module's entry points: DllMain and the four COM exports over the class table, which holds
// the filter.
#include <windows.h>

#include <olectl.h>

#include "dshow/ClassFactory.h"
#include "dshow/ComObject.h"
#include "filter/CrashDump.h"
#include "filter/Filter.h"
#include "zoltmux.h"

namespace {

const dshow::ClassEntry kClasses[] = {
    {ZOLTMUX::kFilterName, &CLSID_ZoltMux, &ZOLTMUX::Filter::CreateInstance,
     &ZOLTMUX::Filter::Registration()},
};

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            dshow::Module::SetInstance(instance);
            DisableThreadLibraryCalls(instance);
            break;
        case DLL_PROCESS_DETACH:
            // The process must not be left with an exception filter in code that goes away.
            ZOLTMUX::CrashDumpSwitch::RemoveAll();
            break;
        default:
            break;
    }
    return TRUE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, LPVOID* object) {
    return dshow::GetClassObject(kClasses, clsid, iid, object);
}

STDAPI DllCanUnloadNow() {
    return dshow::CanUnloadNow();
}

STDAPI DllRegisterServer() {
    return dshow::RegisterServer(kClasses);
}

STDAPI DllUnregisterServer() {
    return dshow::UnregisterServer(kClasses);
}
