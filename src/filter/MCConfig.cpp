/*
 * Binds the filter's settings to the fields of a working record and copies that record to a
 * snapshot when changes are committed. A host's SetValue reaches the working record, and Snapshot
 * and HasFileName see the new value once OnChangesCommitted has run. One settings lock covers
 * setting, copying and reading; the current mux time bypasses it with an atomic store.
 * LoadSettings fills the record from the registry and ends with a commit, so that loaded values
 * count as committed. ReadMuxSettings and WriteMuxSettings reach a subset of the settings from
 * outside, as variants through IModuleConfig.
 */
#include "filter/MCConfig.h"

#include <atomic>

#include "filter/CrashDump.h"
#include "filter/SettingsKey.h"
#include "logging/Failure.h"
#include "moduleconfig/MCParamImpl.h"
#include "moduleconfig/MCParamStr.h"
#include "platform/Guard.h"
#include "platform/windows/ComValues.h"
#include "platform/windows/Handles.h"
#include "zoltmux.h"

namespace ZOLTMUX {

using ModuleConfig::MCParamImpl;
using ModuleConfig::MCParamStr;

// The parameters keep pointers into the record, so the record must exist before this runs and live
// as long as the parameters do.
MCConfig::MCConfig(EConfig* record)
    : MCModuleConfigImpl(&CLSID_ZoltMux, kFilterSettingsVersion, record) {
    RegisterParams();
}

void MCConfig::RegisterParams() {
    EConfig* r = record();
    auto* compatibility =
        AddParam<MCParamImpl<CompatibilityMode>>(&ZOLTMUX_Compatibility, FALSE, kCompatibilityISOM,
                                                 &r->compatibility, L"Compatibility", TRUE, FALSE);
    compatibility->AddValidValue(kCompatibilityISOM, L"ISOM");
    compatibility->AddValidValue(kCompatibilityISMA, L"ISMA");
    compatibility->AddValidValue(kCompatibilityIPOD, L"IPOD");
    compatibility->AddValidValue(kCompatibilityPSP, L"PSP");
    compatibility->AddValidValue(kCompatibility3GPP, L"3GPP");

    // Both flags are registered alike, as a bool that defaults to false and offers the values 0
    // and 1.
    for (auto [id, field, name] : {
             std::tuple{&ZOLTMUX_IndexAtBeginning, &r->index_at_beginning, L"Index at begining"},
             std::tuple{&ZOLTMUX_FragmentedIndex, &r->fragmented_index, L"Fragmented index"},
         }) {
        auto* param = AddParam<MCParamImpl<bool>>(id, FALSE, false, field, name, TRUE, FALSE);
        param->AddValidValue(0, L"No");
        param->AddValidValue(1, L"Yes");
    }
    AddParam<MCParamImpl<unsigned long>>(&ZOLTMUX_FragmentDuration, FALSE, 30ul,
                                         &r->fragment_duration, L"Fragment duration", TRUE, FALSE);
    AddParam<MCParamImpl<long long>>(&ZOLTMUX_CurrentMuxTime, TRUE, 0ll, &r->current_mux_time,
                                     L"Current mux time", FALSE, TRUE);
    AddParam<MCParamImpl<bool>>(&ZOLTMUX_MultipleDecoderConfigs, FALSE, true,
                                &r->multiple_decoder_configs, L"Multiple decoder configs", FALSE,
                                FALSE);
    AddParam<MCParamImpl<int>>(&ZOLTMUX_EnableCrashDump, FALSE, 1, &r->enable_crash_dump,
                               L"[Debug] Enable crash dump", FALSE, FALSE);
    AddParam<MCParamStr>(&ZOLTMUX_FileName, FALSE, r->file_name, L"", L"File Name", FALSE, FALSE);
    AddParam<MCParamStr>(&ZOLTMUX_CropTimeTemplate, FALSE, r->crop_time_template, L"*:*:*",
                         L"Crop time template", FALSE, FALSE);
    // Without a setting from the host the frame count of a chunk is not limited.
    AddParam<MCParamImpl<int>>(&ZOLTMUX_ChunkMaxFrameCount, FALSE, WriterSettings::kNoChunkLimit,
                               &r->chunk_max_frame_count, L"Chunk maximum frame count", TRUE,
                               FALSE);
}

// FilterConfigRecords is the first base, so the working record is already constructed when its
// address is passed on here.
FilterConfig::FilterConfig() : MCConfig(&working) {}

FilterConfig::~FilterConfig() {
    // The handler must not outlive the last filter that asked for it: it lives in this module.
    if (crash_dump_requested_) {
        CrashDumpSwitch::Release();
    }
}

// The null checks come before the lock, and Guard encloses the rest, including the base class's
// own SetValue.
STDMETHODIMP FilterConfig::SetValue(const GUID* id, VARIANT* value) {
    if (id == nullptr || value == nullptr) {
        return E_POINTER;
    }
    return Guard([&] {
        // Held until the base class has stored the value, so that a commit on another thread
        // cannot copy a half-written text into the snapshot.
        VQS_SYS::CAutoLock lock(&settings_lock_);
        if (*id == ZOLTMUX_EnableCrashDump) {
            // The switch reads the low 16 bits of the value as an integer; a value that is no
            // number leaves the handler as it is.
            platform::Variant number;
            // The conversion goes into a separate variant, which leaves the caller's value as it
            // came for the base class below.
            if (SUCCEEDED(VariantChangeType(number.get(), value, 0, VT_I4))) {
                // For example, 1 turns the handler on, and so does VARIANT_TRUE, which converts to
                // -1 and leaves 0xFFFF; 0x10000 has its low 16 bits clear and turns it off.
                const bool on = (number->lVal & 0xFFFF) != 0;
                // An object holds one request at most: setting 1 twice acquires once, and setting
                // 0 without a request releases nothing. The destructor relies on this flag to give
                // back exactly what was taken.
                if (on && !crash_dump_requested_) {
                    CrashDumpSwitch::Acquire();
                    crash_dump_requested_ = true;
                } else if (!on && crash_dump_requested_) {
                    CrashDumpSwitch::Release();
                    crash_dump_requested_ = false;
                }
            }
        }
        // The crash-dump setting comes through here too, so its value is stored like the others
        // besides acting on the switch.
        return MCConfig::SetValue(id, value);
    });
}

HRESULT FilterConfig::CheckVersion() {
    return version() == kFilterSettingsVersion ? S_OK : E_FAIL;
}

// The whole record is copied, whichever ids the commit names, so the snapshot is one consistent
// set of settings.
HRESULT FilterConfig::OnChangesCommitted(ULONG /*count*/, const GUID* /*ids*/,
                                         VARIANT* /*context*/) {
    VQS_SYS::CAutoLock lock(&settings_lock_);
    snapshot = working;
    return S_OK;
}

// Relaxed order is enough because no other data is published along with the time; the atomic store
// keeps a reader from seeing half of it.
void FilterConfig::SetCurrentMuxTime(long long time) {
    std::atomic_ref<long long>(working.current_mux_time).store(time, std::memory_order_relaxed);
}

void FilterConfig::LoadSettings() {
    const std::wstring host_key = HostSettingsKeyPath();
    HKEY opened = nullptr;
    // The key is opened just to learn whether it exists; loading goes by its path again, so the
    // handle is closed at once. A key that cannot be opened for another reason also leads to the
    // default settings.
    if (!host_key.empty() &&
        RegOpenKeyExW(HKEY_CURRENT_USER, host_key.c_str(), 0, KEY_READ, &opened) == ERROR_SUCCESS) {
        RegCloseKey(opened);
        LoadFromRegistryFlat(HKEY_CURRENT_USER, host_key.c_str());
    } else {
        const std::wstring default_key = SettingsKeyPath(kDefaultSettingsName);
        LoadFromRegistryFlat(HKEY_CURRENT_USER, default_key.c_str());
        // Written back so that the key shows every setting a user may change.
        SaveToRegistryFlat(HKEY_CURRENT_USER, default_key.c_str());
    }
    // Until this commit the loaded values are in the working record alone, and Snapshot would
    // still return the earlier ones.
    CommitChanges(nullptr);
}

// Once the host has a key of its own, LoadSettings reads that instead of the default one.
void FilterConfig::SaveSettings() {
    const std::wstring host_key = HostSettingsKeyPath();
    if (!host_key.empty()) {
        SaveToRegistryFlat(HKEY_CURRENT_USER, host_key.c_str());
    }
}

// Returned by value: the caller can go on using its copy without the lock, and later commits do
// not change it.
EConfig FilterConfig::Snapshot() {
    VQS_SYS::CAutoLock lock(&settings_lock_);
    return snapshot;
}

// A name that is set but not yet committed does not count.
bool FilterConfig::HasFileName() {
    VQS_SYS::CAutoLock lock(&settings_lock_);
    return snapshot.file_name[0] != L'\0';
}

// The record is filled field by field, so after a failure the fields read before it already hold
// new values. Fields that are not read here, such as the file name, keep what the caller had in
// them.
HRESULT ReadMuxSettings(IModuleConfig* config, EConfig* record) {
    if (config == nullptr || record == nullptr) {
        return E_INVALIDARG;
    }
    return Guard([&]() -> HRESULT {
        platform::Variant value;
        RETURN_IF_FAILED(config->GetValue(&ZOLTMUX_Compatibility, value.Reset()));
        // Converted in place, so the numeric type in which the parameter hands out its value does
        // not matter.
        RETURN_IF_FAILED(VariantChangeType(value.get(), value.get(), 0, VT_I4));
        record->compatibility = static_cast<CompatibilityMode>(value->lVal);
        for (auto [id, field] : {std::pair{&ZOLTMUX_IndexAtBeginning, &record->index_at_beginning},
                                 std::pair{&ZOLTMUX_FragmentedIndex, &record->fragmented_index}}) {
            RETURN_IF_FAILED(config->GetValue(id, value.Reset()));
            // A true VT_BOOL becomes -1 as VT_I4, which is why the test is against zero and not
            // for 1.
            RETURN_IF_FAILED(VariantChangeType(value.get(), value.get(), 0, VT_I4));
            *field = value->lVal != 0;
        }
        RETURN_IF_FAILED(config->GetValue(&ZOLTMUX_FragmentDuration, value.Reset()));
        // Unsigned, unlike the others: a duration of 3000000000 fits VT_UI4 but would overflow
        // VT_I4.
        RETURN_IF_FAILED(VariantChangeType(value.get(), value.get(), 0, VT_UI4));
        record->fragment_duration = value->ulVal;
        RETURN_IF_FAILED(config->GetValue(&ZOLTMUX_ChunkMaxFrameCount, value.Reset()));
        RETURN_IF_FAILED(VariantChangeType(value.get(), value.get(), 0, VT_I4));
        record->chunk_max_frame_count = value->lVal;
        return S_OK;
    });
}

HRESULT WriteMuxSettings(IModuleConfig* config, const EConfig* record) {
    if (config == nullptr || record == nullptr) {
        return E_INVALIDARG;
    }
    return Guard([&]() -> HRESULT {
        // Builds a variant of the given type for one setting. The union member written must match
        // the type, and since numbers own no memory nothing needs freeing before they are stored.
        const auto set = [config](const GUID& id, VARTYPE type, auto number) {
            platform::Variant value;
            value->vt = type;
            if (type == VT_UI4) {
                value->ulVal = static_cast<ULONG>(number);
            } else {
                value->lVal = static_cast<LONG>(number);
            }
            return config->SetValue(&id, value.get());
        };
        RETURN_IF_FAILED(set(ZOLTMUX_Compatibility, VT_I4, record->compatibility));
        // Flags travel as 0 or 1, the values registered as valid for them, and not as
        // VARIANT_TRUE, which is -1.
        RETURN_IF_FAILED(set(ZOLTMUX_IndexAtBeginning, VT_I4, record->index_at_beginning ? 1 : 0));
        RETURN_IF_FAILED(set(ZOLTMUX_FragmentedIndex, VT_I4, record->fragmented_index ? 1 : 0));
        RETURN_IF_FAILED(set(ZOLTMUX_FragmentDuration, VT_UI4, record->fragment_duration));
        RETURN_IF_FAILED(set(ZOLTMUX_ChunkMaxFrameCount, VT_I4, record->chunk_max_frame_count));
        platform::Variant context;
        // One commit after all five values, so that a filter's snapshot takes them over together.
        RETURN_IF_FAILED(config->CommitChanges(context.get()));
        return S_OK;
    });
}

}  // namespace ZOLTMUX
