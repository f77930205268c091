// The filter's settings object. MCConfig registers the filter's parameters on a record;
// FilterConfig, a base of the filter, keeps the working record that the parameters are bound to
// and a snapshot that each commit refreshes, from which multiplexing takes its settings when it
// starts. It loads and saves the settings per host application and turns the crash-dump handler on
// and off when that setting is set.
#pragma once

#include "filter/EConfig.h"
#include "moduleconfig/MCModuleConfig.h"
#include "platform/Lock.h"

namespace ZOLTMUX {

// The version of the filter's settings stream; a stream of another version is refused.
inline constexpr ULONG kFilterSettingsVersion = 2;

class MCConfig : public ModuleConfig::MCModuleConfigImpl<EConfig> {
public:
    explicit MCConfig(EConfig* record);

protected:
    void RegisterParams();
};

// Holds the records so that they exist before the parameters are bound to them.
struct FilterConfigRecords {
    EConfig working;
    EConfig snapshot;
};

// The IUnknown methods are left to the filter, which owns the object.
class FilterConfig : protected FilterConfigRecords, public MCConfig {
public:
    FilterConfig();
    ~FilterConfig() override;

    // Under the settings lock. The crash-dump switch acts at once, before any commit.
    STDMETHODIMP SetValue(const GUID* id, VARIANT* value) override;

    HRESULT CheckVersion() override;
    HRESULT OnChangesCommitted(ULONG count, const GUID* ids, VARIANT* context) override;

    // Stored without the lock and without a commit: it is one 64-bit value, read-only to hosts.
    void SetCurrentMuxTime(long long time);

    // The host's settings, or "Default" (written back in full) when the host has none yet.
    void LoadSettings();
    // Into the host's key; nothing when the host's name cannot be told.
    void SaveSettings();

    // The committed settings.
    EConfig Snapshot();
    bool HasFileName();

private:
    VQS_SYS::CCritSec settings_lock_;
    // This object's request for the crash-dump handler.
    bool crash_dump_requested_ = false;
};

// The settings that the "Settings" page shows and edits, through any IModuleConfig of the filter.
HRESULT ReadMuxSettings(IModuleConfig* config, EConfig* record);
// Sets them and commits; the first failure is logged and returned, with nothing committed.
HRESULT WriteMuxSettings(IModuleConfig* config, const EConfig* record);

}  // namespace ZOLTMUX
