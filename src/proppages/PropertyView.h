// The property grid: a report list view in which each row shows one parameter of a settings
// object, its name in the first column and its value in the second, and opens an in-place editor
// over the value when the row is activated. The grid asks its parent, through registered messages,
// which editor a row gets, what activating it does, whether it may be removed and how it is
// coloured, so that a page can give single rows their own behaviour.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstdint>
#include <memory>
#include <string>

#include <wrl/client.h>

#include "platform/windows/Handles.h"
#include "proppages/SubclassedWindow.h"
#include "zoltmux.h"

// <windowsx.h> defines a macro of this name, which would hide the grid's member.
#ifdef SubclassWindow
#undef SubclassWindow
#endif

namespace proppages {

// The grid's three messages, registered on first use and shared by every part of the module.
// Request: wParam a PropertyRequest, lParam the row's IParamConfig; non-zero when handled.
UINT QVR_PROPERTY_REQUEST_MESSAGE();
// Changed: wParam the failure flag (0 when the value was stored), lParam the row's IParameter.
UINT QVR_PROPERTY_CHANGED_MESSAGE();
// Invoke: wParam a pointer to a cancel byte, lParam the row's IParamConfig; non-zero when handled.
UINT QVR_PROPERTY_INVOKE_MESSAGE();

enum PropertyRequestKind : uint32_t {
    kRequestEditorType = 0,
    kRequestActivate = 1,
    kRequestRemove = 2,
    kRequestAppearance = 3,
};

// The head of every request record; the kind tells which record it opens.
struct PropertyRequest {
    uint32_t kind;
};

// The editor type codes: the answer of an editor-type request.
enum EditorType : int32_t {
    kEditorEdit = 0,
    kEditorCombo = 1,
    kEditorPath = 2,
    kEditorTime = 3,
    kEditorSpinEdit = 4,
    kEditorComboEdit = 5,
};

struct EditorTypeRequest {
    PropertyRequest request{kRequestEditorType};
    int32_t answer = -1;
};

// The answers of an activation request; any other value opens the row's editor.
inline constexpr int32_t kActivateNothing = 0;
inline constexpr int32_t kActivateInvoke = 2;

struct ActivateRequest {
    PropertyRequest request{kRequestActivate};
    int32_t answer = 0;
    // The list column that was double-clicked; 0 for a key.
    uint32_t trigger = 0;
};

struct RemoveRequest {
    PropertyRequest request{kRequestRemove};
};

// The flags of an appearance request, each selecting the field it names.
enum AppearanceFlag : uint32_t {
    kAppearanceFont = 1,
    kAppearanceNameText = 2,
    kAppearanceNameBackground = 4,
    kAppearanceValueText = 32,
    kAppearanceValueBackground = 64,
};

struct AppearanceRequest {
    PropertyRequest request{kRequestAppearance};
    uint32_t flags = 0;
    HFONT font = nullptr;
    COLORREF name_text = 0;
    COLORREF name_background = 0;
    uint32_t unused[2] = {};
    COLORREF value_text = 0;
    COLORREF value_background = 0;
};

// The item data of a row that is a group header rather than a parameter.
inline constexpr LPARAM kHeaderRowMarker = 0x12345678;

// One row of the grid: its parameter and, in the editor classes, its in-place editor.
class IParameter {
public:
    virtual ~IParameter() = default;
    // The row's parameter, with a reference added.
    virtual HRESULT GetParamConfig(IParamConfig** config) = 0;
    // Makes the editor over `cell` of `parent`; null for a row without an editor.
    virtual HWND Create(HWND parent, const RECT& cell) = 0;
    // Takes an existing control over as the editor.
    virtual bool Attach(HWND control) = 0;
    virtual void Detach() = 0;
    virtual bool IsReadOnly() = 0;
    virtual std::wstring GetName() = 0;
    virtual std::wstring GetValueText() = 0;
    virtual bool SetValueText(const std::wstring& text) = 0;
    virtual void Enable(bool enable) = 0;
    virtual bool IsEnabled() = 0;
    // kShowValue shows the parameter's value in the editor; kStoreValue stores the editor's value
    // and reports it to the grid.
    virtual bool Commit(int direction) = 0;
    virtual void SetUserData(uint64_t data) = 0;
    virtual uint64_t GetUserData() = 0;
    // Whether values are read as effective values rather than pending ones.
    virtual void SetEffective(bool effective) = 0;

    static constexpr int kShowValue = 0;
    static constexpr int kStoreValue = 1;
};

// A row without an editor of its own; the base of the editor classes.
class CParameter : public IParameter {
public:
    CParameter(IParamConfig* config, uint64_t user_data);

    HRESULT GetParamConfig(IParamConfig** config) override;
    HWND Create(HWND parent, const RECT& cell) override;
    bool Attach(HWND control) override;
    void Detach() override;
    bool IsReadOnly() override;
    std::wstring GetName() override;
    std::wstring GetValueText() override;
    bool SetValueText(const std::wstring& text) override;
    void Enable(bool enable) override;
    bool IsEnabled() override;
    bool Commit(int direction) override;
    void SetUserData(uint64_t data) override;
    uint64_t GetUserData() override;
    void SetEffective(bool effective) override;

protected:
    IParamConfig* config() const noexcept { return config_.Get(); }
    bool effective() const noexcept { return effective_; }

private:
    bool enabled_ = true;
    Microsoft::WRL::ComPtr<IParamConfig> config_;
    uint64_t user_data_;
    bool effective_ = false;
};

class CPropertyView : public SubclassedWindow {
public:
    CPropertyView() = default;
    ~CPropertyView() override;

    // Takes an existing list-view control over.
    bool SubclassWindow(HWND list);
    // Makes a new list-view control of its own in `parent`.
    HWND Create(HWND parent, const RECT& rect, UINT id);

    // Adds a row for `config` at `row`, with the editor that the parent or the parameter asks for;
    // null (and no row) when there is no parameter.
    IParameter* AddParameter(int row, IParamConfig* config, int group);
    // Adds a row for a row object made elsewhere; the list owns it from then on.
    IParameter* InsertRow(int row, std::unique_ptr<IParameter> parameter, int group);
    // A row object of the class for `type`; null for a code that names none.
    static std::unique_ptr<IParameter> CreateParameterEditor(int type, uint64_t user_data,
                                                             IParamConfig* config);

    void ActivateRow(int row, uint32_t trigger);
    void OpenEditor(IParameter* parameter, const RECT& cell);
    void CloseEditor();

    int FindParameterRow(const GUID& id) const;
    int FindParameterRow(IParamConfig* config) const;
    IParameter* GetParameterItemData(const GUID& id) const;
    bool DeleteRow(int row);

    void EnableGroupView(bool enable);
    void AddGroup(int group_id, const std::wstring& header);

    // The row object of `row`; null for a header row or no row.
    IParameter* RowObject(int row) const;
    int RowCount() const;

    bool changed() const noexcept { return changed_; }
    HWND editor() const noexcept { return editor_; }
    IParameter* current() const noexcept { return current_; }
    bool emulated_groups() const noexcept { return emulated_groups_; }
    void set_emulated_groups(bool emulated) noexcept { emulated_groups_ = emulated; }

protected:
    LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam, bool* handled) override;

private:
    using UniqueFont = platform::Owned<HFONT, DeleteObject>;

    LRESULT OnChanged(WPARAM wparam, LPARAM lparam);
    LRESULT OnInvoke(WPARAM wparam, LPARAM lparam);
    LRESULT OnGetDisplayInfo(NMLVDISPINFOW* info);
    LRESULT OnCustomDraw(NMLVCUSTOMDRAW* draw);
    LRESULT DrawHeaderRow(NMLVCUSTOMDRAW* draw);
    void OnKeyUp(WPARAM key);
    void OnDoubleClick(LPARAM point);
    void RedrawParameter(IParamConfig* config);
    int SelectedRow() const;
    // Deletes every row object while the list still holds them, whatever its parent passes on.
    void ReleaseRows();
    void MakeBoldFont();
    LRESULT SendToParent(UINT message, WPARAM wparam, LPARAM lparam) const;

    bool changed_ = false;
    IParameter* current_ = nullptr;
    HWND editor_ = nullptr;
    bool emulated_groups_ = false;
    UniqueFont bold_font_;
    UniqueFont header_font_;
};

}  // namespace proppages
