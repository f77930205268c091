// The module's entry points: DllMain and the four COM exports over the class table, which holds
// the filter and its three property pages.
#include <windows.h>

#include <olectl.h>

#include "dshow/ClassFactory.h"
#include "dshow/ComObject.h"
#include "filter/CrashDump.h"
#include "filter/Filter.h"
#include "proppages/PropPageAbout.h"
#include "proppages/PropPageMain.h"
#include "proppages/PropPageSettings.h"
#include "zoltmux.h"

namespace {

const dshow::ClassEntry kClasses[] = {
    ZOLTMUX::Filter::ClassRow(),
    {L"About", &CLSID_ZoltMuxAboutPage, &ZOLTMUX::PropPageAbout::CreateInstance, nullptr},
    {L"Settings", &CLSID_ZoltMuxSettingsPage, &ZOLTMUX::PropPageMain::CreateInstance, nullptr},
    {L"Pin", &CLSID_ZoltMuxPinPage, &proppages::CPropPageSettings::CreateInstance, nullptr},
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
