// COM identity and aggregation, the class factory and the module counts, and registration.
#include <gtest/gtest.h>

#include <string>

#include <wrl/client.h>

#include "TestFilters.h"
#include "dshow/ClassFactory.h"
#include "dshow/ComObject.h"
#include "platform/windows/Handles.h"

using Microsoft::WRL::ComPtr;

namespace {

// Holds COM open on this thread for the length of a scope. It is declared first in a test so that
// it is destroyed last, after the interface pointers declared below it have been released.
class ComScope {
public:
    ComScope() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComScope() { CoUninitialize(); }
};

// The creator that the class factory calls through kClasses. The outer object is passed on, so
// that the same function serves plain and aggregated creation, and the filter is returned as its
// base type ComObject.
HRESULT CreateTestFilter(IUnknown* outer, dshow::ObjectRef<dshow::ComObject>* object) {
    auto filter = dshow::MakeComObject<test::TestFilter>(outer);
    *object = dshow::ObjectRef<dshow::ComObject>(filter.get());
    return S_OK;
}

constexpr REGPINTYPES kAnyType[] = {{&GUID_NULL, &GUID_NULL}};
constexpr dshow::PinRegistration kPins[] = {
    {L"In", false, false, false, false, nullptr, nullptr, kAnyType},
    {L"Out", false, true, false, false, nullptr, nullptr, kAnyType},
};
// Automatic graph building passes over filters of this merit, so the registered test filter does
// not end up in other graphs. The mapper search in the registration test uses the same value as
// its lower limit, so the two have to stay in step.
constexpr DWORD kTestMerit = MERIT_DO_NOT_USE;
const dshow::FilterRegistration kFilterRecord{kTestMerit, kPins};
// The registration test expects this name twice, as the default value of the class key and as the
// FriendlyName of the filter instance.
const dshow::ClassEntry kClasses[] = {
    {L"Base Classes Test Filter", &test::kFilterClsid, CreateTestFilter, &kFilterRecord},
};

// COM identity is the pointer returned for IID_IUnknown; pointers to other interfaces of one
// object may differ. The reference is given back at once, so the result is good for comparing
// while the caller holds the object, and not for keeping.
IUnknown* Identity(IUnknown* object) {
    IUnknown* identity = nullptr;
    object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    identity->Release();
    return identity;
}

TEST(ComIdentity, EveryInterfaceLeadsToTheSameUnknownAndBack) {
    auto filter = dshow::MakeComObject<test::TestFilter>(nullptr);
    IBaseFilter* base = filter.get();
    ComPtr<IMediaFilter> media;
    ComPtr<IPersist> persist;
    ASSERT_EQ(base->QueryInterface(IID_IMediaFilter, &media), S_OK);
    // Asked of media and not of base, so that the chain of queries runs through a different
    // interface at each step.
    ASSERT_EQ(media->QueryInterface(IID_IPersist, &persist), S_OK);
    EXPECT_EQ(Identity(base), Identity(media.Get()));
    EXPECT_EQ(Identity(base), Identity(persist.Get()));
    // Without an outer object the filter's own unknown is its identity. Aggregation changes this,
    // as the Outer test shows.
    EXPECT_EQ(Identity(base), filter->InnerUnknown());
    // Symmetric and transitive: from the last interface back to the first.
    ComPtr<IBaseFilter> again;
    ASSERT_EQ(persist.As(&again), S_OK);
    EXPECT_EQ(again.Get(), base);
    ComPtr<IPin> none;
    // The filter owns pins but is not one, so the query fails and the out pointer is null.
    EXPECT_EQ(base->QueryInterface(IID_IPin, &none), E_NOINTERFACE);
    EXPECT_EQ(none.Get(), nullptr);
    EXPECT_EQ(base->QueryInterface(IID_IBaseFilter, nullptr), E_POINTER);
}

TEST(ComIdentity, APinHasItsOwnIdentityButLivesByItsFilter) {
    // The count covers the whole module, so the test compares with a starting value instead of
    // assuming zero.
    const long before = dshow::Module::LiveObjects();
    ComPtr<IPin> pin;
    {
        auto filter = dshow::MakeComObject<test::TestFilter>(nullptr);
        pin = filter->Input();
        EXPECT_NE(Identity(pin.Get()), Identity(static_cast<IBaseFilter*>(filter.get())));
        ComPtr<IMemInputPin> input;
        ASSERT_EQ(pin.As(&input), S_OK);
        EXPECT_EQ(Identity(input.Get()), Identity(pin.Get()));
    }
    // The pin's reference holds the filter.
    EXPECT_EQ(dshow::Module::LiveObjects(), before + 1);
    pin.Reset();
    EXPECT_EQ(dshow::Module::LiveObjects(), before);
}

// An outer object that aggregates a filter and forwards what it does not answer itself.
class Outer final : public IUnknown {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (IsEqualIID(iid, IID_IUnknown)) {
            *object = static_cast<IUnknown*>(this);
            // The caller receives a counted reference, as with every successful QueryInterface.
            AddRef();
            return S_OK;
        }
        // The interface comes from the inner object, but its reference is counted here, because
        // the inner interfaces delegate to the outer object.
        return inner_->QueryInterface(iid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // Never deletes: the object lives on the stack of the test, and the count is there to be
    // checked.
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }

    // The inner object's own unknown, which does not delegate. It keeps the inner object alive,
    // and its references do not show up in references_.
    ComPtr<IUnknown> inner_;
    // Starts at 1 for the test itself, so a count of 1 means that no interface handed out is still
    // held.
    ULONG references_ = 1;
};

TEST(ComAggregation, TheInnerObjectAnswersForTheOuterOne) {
    ComScope com;
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(dshow::GetClassObject(kClasses, test::kFilterClsid, IID_IClassFactory, &factory),
              S_OK);
    Outer outer;
    ComPtr<IBaseFilter> refused;
    // While aggregating, the outer object has to receive the inner unknown that does not delegate,
    // so a request for another interface is refused.
    EXPECT_EQ(factory->CreateInstance(&outer, IID_IBaseFilter, &refused), CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, &outer.inner_), S_OK);
    // The inner object takes no reference on the outer one. With one, the two would keep each
    // other alive.
    EXPECT_EQ(outer.references_, 1u);

    IBaseFilter* filter = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    // Its references and its identity are the outer object's.
    EXPECT_EQ(outer.references_, 2u);
    EXPECT_EQ(Identity(filter), static_cast<IUnknown*>(&outer));
    filter->Release();
    EXPECT_EQ(outer.references_, 1u);
    ComPtr<IUnknown> inner_identity;
    // Asked directly, the inner unknown answers with itself and not with the outer object, and the
    // outer count does not move.
    ASSERT_EQ(outer.inner_->QueryInterface(IID_IUnknown, &inner_identity), S_OK);
    EXPECT_EQ(inner_identity.Get(), outer.inner_.Get());
    EXPECT_EQ(outer.references_, 1u);
}

TEST(ClassFactory, ServesOnlyItsClassesAndCountsLocksForUnloading) {
    ComScope com;
    void* object = nullptr;
    EXPECT_EQ(dshow::GetClassObject(kClasses, test::kSinkClsid, IID_IClassFactory, &object),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(object, nullptr);
    // The counts are module-wide, so this also fails if an object or lock is still held from
    // before.
    ASSERT_EQ(dshow::CanUnloadNow(), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(dshow::GetClassObject(kClasses, test::kFilterClsid, IID_IClassFactory, &factory),
              S_OK);
    // The factory counts as a live object, even before it has created anything.
    EXPECT_EQ(dshow::CanUnloadNow(), S_FALSE);
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    // With the factory gone, only the lock is left to keep the module loaded.
    EXPECT_EQ(dshow::CanUnloadNow(), S_FALSE);

    ASSERT_EQ(dshow::GetClassObject(kClasses, test::kFilterClsid, IID_IClassFactory, &factory),
              S_OK);
    // A second factory undoes the lock of the first, since locks are counted for the module and
    // not for each factory.
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, &filter), S_OK);
    CLSID clsid{};
    filter->GetClassID(&clsid);
    EXPECT_TRUE(IsEqualCLSID(clsid, test::kFilterClsid));
    factory.Reset();
    // Now the filter alone keeps the module loaded, and releasing it below allows the unload.
    EXPECT_EQ(dshow::CanUnloadNow(), S_FALSE);
    filter.Reset();
    EXPECT_EQ(dshow::CanUnloadNow(), S_OK);
}

std::wstring GuidText(const GUID& guid) {
    // A GUID in braces takes 38 characters and a terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(guid, text, 40);
    return text;
}

// The text of a value, or nothing when the key or the value is missing.
std::wstring ReadString(const std::wstring& path, const wchar_t* name) {
    // A null name reads the default value of the key. The size is in bytes, and a text too long
    // for the buffer makes the call fail and comes back empty, like a missing one.
    wchar_t value[512] = {};
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS) {
        return L"";
    }
    return value;
}

// Needed besides ReadString, which cannot tell a missing key from a missing value.
bool KeyExists(const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

TEST(Registration, RegistersTheServerAndTheFilterAndRemovesBoth) {
    ComScope com;
    const std::wstring class_key = L"CLSID\\" + GuidText(test::kFilterClsid);
    const std::wstring instance_key = L"CLSID\\" + GuidText(CLSID_LegacyAmFilterCategory) +
                                      L"\\Instance\\" + GuidText(test::kFilterClsid);

    // The null module handle stands for the test program itself, so its path is what
    // InprocServer32 has to hold.
    ASSERT_EQ(dshow::RegisterServer(kClasses, GetModuleHandleW(nullptr)), S_OK);
    EXPECT_EQ(ReadString(class_key, nullptr), L"Base Classes Test Filter");
    EXPECT_EQ(ReadString(class_key + L"\\InprocServer32", L"ThreadingModel"), L"Both");
    EXPECT_EQ(ReadString(class_key + L"\\InprocServer32", nullptr), platform::ModulePath(nullptr));
    EXPECT_EQ(ReadString(instance_key, L"FriendlyName"), L"Base Classes Test Filter");

    // The mapper finds it among the filters of its category by its merit.
    ComPtr<IFilterMapper2> mapper;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IFilterMapper2, &mapper),
              S_OK);
    ComPtr<IEnumMoniker> found;
    // Apart from the merit, the search sets no conditions on pins or media types.
    ASSERT_EQ(mapper->EnumMatchingFilters(&found, 0, FALSE, kTestMerit, FALSE, 0, nullptr, nullptr,
                                          nullptr, FALSE, FALSE, 0, nullptr, nullptr, nullptr),
              S_OK);
    bool listed = false;
    for (ComPtr<IMoniker> moniker; found->Next(1, &moniker, nullptr) == S_OK; moniker.Reset()) {
        ComPtr<IPropertyBag> bag;
        if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, &bag))) {
            continue;
        }
        VARIANT name;
        // Read takes the type already in the variant as the one wanted, so it has to be
        // initialised first. VariantClear then frees the string on each pass.
        VariantInit(&name);
        if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR) {
            listed = listed || std::wstring(name.bstrVal) == L"Base Classes Test Filter";
        }
        VariantClear(&name);
    }
    EXPECT_TRUE(listed);

    ASSERT_EQ(dshow::UnregisterServer(kClasses), S_OK);
    EXPECT_FALSE(KeyExists(class_key));
    EXPECT_FALSE(KeyExists(instance_key));
    // What is not there counts as removed.
    EXPECT_EQ(dshow::UnregisterServer(kClasses), S_OK);
}

}  // namespace
