#include "session/WindowView.h"

#include <commctrl.h>

#include "resources/Resource.h"
#include "session/ListPresentation.h"
#include "session/Texts.h"

namespace {

using window::ControlLook;
using window::WindowLook;

bool Same(const ControlLook& a, const ControlLook& b) {
    return a.visible == b.visible && a.enabled == b.enabled;
}

const char* FieldText(window::FieldText text) {
    return text == window::FieldText::kInitializing ? texts::kInitializing : texts::kInsertCard;
}

int FocusId(window::FocusTarget target) {
    switch (target) {
        case window::FocusTarget::kPin:
            return IDC_PIN;
        case window::FocusTarget::kSign:
            return IDOK;
        case window::FocusTarget::kCancel:
            break;
    }
    return IDCANCEL;
}

}  // namespace

WindowView::WindowView(HWND window) : window_(window) {
    SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETRANGE, 0,
                        MAKELPARAM(0, window::kProgressRange));
}

void WindowView::Apply(int id, const ControlLook& look, const ControlLook* was) {
    if (was != nullptr && Same(look, *was)) return;
    HWND control = GetDlgItem(window_, id);
    EnableWindow(control, look.enabled ? TRUE : FALSE);
    ShowWindow(control, look.visible ? SW_SHOW : SW_HIDE);
}

// The entry text of each entry: for the field when there is one, in the list
// when there are more. The token's label is read for each, so only when the
// table changes. True when it did.
bool WindowView::ShowTable(const window::SharedTable& table) {
    if (table == table_) return false;
    table_ = table;
    entry_.clear();
    SendDlgItemMessageW(window_, IDC_CERT_LIST, CB_RESETCONTENT, 0, 0);
    if (!table_ || table_->empty()) return true;
    char entry[kEntryTextSize];
    if (table_->size() == 1) {
        FormatCertificateEntry((*table_)[0].certificate.get(), (*table_)[0].slot, entry);
        entry_ = entry;
        return true;
    }
    for (const CertificateEntry& each : *table_) {
        FormatCertificateEntry(each.certificate.get(), each.slot, entry);
        SendDlgItemMessageA(window_, IDC_CERT_LIST, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(entry));
    }
    return true;
}

void WindowView::Render(const window::WindowState& state) {
    const WindowLook look = window::LookOf(state);
    const WindowLook* was = shown_ ? &*shown_ : nullptr;
    const bool tableChanged = ShowTable(state.table);
    const std::string field =
        look.fieldText == window::FieldText::kEntry ? entry_ : FieldText(look.fieldText);
    if (was == nullptr || field != fieldText_)
        SetDlgItemTextA(window_, IDC_CERT_FIELD, field.c_str());
    fieldText_ = field;
    if (was == nullptr || tableChanged || look.listSelection != was->listSelection)
        SendDlgItemMessageW(window_, IDC_CERT_LIST, CB_SETCURSEL,
                            static_cast<WPARAM>(look.listSelection), 0);
    if (was == nullptr || look.pinGroup != was->pinGroup)
        SetDlgItemTextA(window_, IDC_PIN_GROUP, look.pinGroup.c_str());
    if (was == nullptr || look.progressPosition != was->progressPosition)
        SendDlgItemMessageW(window_, IDC_PROGRESS, PBM_SETPOS,
                            static_cast<WPARAM>(look.progressPosition), 0);
    Apply(IDC_CERT_FIELD, look.certificateField, was ? &was->certificateField : nullptr);
    Apply(IDC_CERT_LIST, look.certificateList, was ? &was->certificateList : nullptr);
    Apply(IDC_PROGRESS, look.progress, was ? &was->progress : nullptr);
    Apply(IDC_PIN, look.pin, was ? &was->pin : nullptr);
    Apply(IDOK, look.sign, was ? &was->sign : nullptr);
    Apply(IDCANCEL, look.cancel, was ? &was->cancel : nullptr);
    Apply(IDC_SAVE_AS, look.saveAs, was ? &was->saveAs : nullptr);
    shown_ = look;
    if (look.focusRequest != focusRequest_) PlaceFocus(look);
}

// The keyboard goes where the look says; for a look that came while the
// signer may have moved it (a card put in while the window waited), it stays
// where the signer put it.
void WindowView::PlaceFocus(const WindowLook& look) {
    focusRequest_ = look.focusRequest;
    HWND now = GetFocus();
    const bool moved = look.focusUnlessMoved && now != focusPlaced_ && now != nullptr &&
                       IsChild(window_, now) && IsWindowEnabled(now);
    HWND target = moved ? now : GetDlgItem(window_, FocusId(look.focus));
    SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
    focusPlaced_ = GetFocus();
}
