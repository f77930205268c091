// A small host that crashes on purpose: it loads the built module, makes the filter, sets the
// crash-dump switch as its first argument says ("1" or "0") and commits it, then reads from a null
// pointer. The filter's tests start it to see whether the crash leaves a dump.
#include <windows.h>

#include <objbase.h>

#include <cstdlib>

#include <wrl/client.h>

#include "zoltmux.h"

namespace {

using Microsoft::WRL::ComPtr;
using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

// Exit codes for the steps that can fail before the crash; a crash exits with the exception's code.
enum Failure : int { kNoArgument = 2, kNoModule, kNoFilter, kNoSetting };

int Crash() {
    volatile int* volatile nowhere = nullptr;
    return *nowhere;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return kNoArgument;
    }
    const int dump = std::atoi(argv[1]);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const HMODULE module = LoadLibraryW(L"zoltmux.ax");
    if (module == nullptr) {
        return kNoModule;
    }
    const auto get_class_object = reinterpret_cast<GetClassObject>(
        reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ComPtr<IClassFactory> factory;
    ComPtr<IModuleConfig> config;
    if (get_class_object == nullptr ||
        FAILED(get_class_object(CLSID_ZoltMux, IID_PPV_ARGS(&factory))) ||
        FAILED(factory->CreateInstance(nullptr, IID_PPV_ARGS(&config)))) {
        return kNoFilter;
    }
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = dump;
    if (FAILED(config->SetValue(&ZOLTMUX_EnableCrashDump, &value)) ||
        FAILED(config->CommitChanges(nullptr))) {
        return kNoSetting;
    }
    return Crash();
}
