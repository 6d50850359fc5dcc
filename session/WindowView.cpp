#include "session/WindowView.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "resources/Resource.h"
#include "session/ListPresentation.h"
#include "session/SignerDates.h"
#include "session/Texts.h"

namespace {

using window::ControlLook;
using window::WindowLook;

bool Same(const ControlLook& a, const ControlLook& b) {
    return a.visible == b.visible && a.enabled == b.enabled;
}

const char* FieldText(window::FieldText text) {
    switch (text) {
        case window::FieldText::kInitializing:
            return texts::kInitializing;
        case window::FieldText::kInsertCard:
            return texts::kInsertCard;
        case window::FieldText::kSearching:
            return texts::kSearchingCertificates;
        case window::FieldText::kCannotStart:
            return texts::kCannotStartField;
        case window::FieldText::kEntry:
            break;
    }
    return "";
}

// The facts' lines, each a label and its value.
constexpr int kFactControls[] = {
    IDC_FACT_HOLDER_LABEL,   IDC_FACT_HOLDER,   IDC_FACT_ISSUER_LABEL, IDC_FACT_ISSUER,
    IDC_FACT_VALIDITY_LABEL, IDC_FACT_VALIDITY, IDC_FACT_KEY_LABEL,    IDC_FACT_KEY,
};

std::wstring FromUtf8(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

// Until when the certificate is valid, and what its dates mean now.
std::wstring ValidityText(const CertificateFacts& facts) {
    wchar_t text[256];
    const std::wstring until = SignerDate(facts.notAfter);
    switch (facts.validity) {
        case Validity::kValid:
            std::swprintf(text, 256, texts::kFactValidUntil, until.c_str());
            break;
        case Validity::kExpired:
            std::swprintf(text, 256, texts::kFactExpired, until.c_str());
            break;
        case Validity::kNotYetValid:
            std::swprintf(text, 256, texts::kFactNotYetValid, until.c_str(),
                          SignerDate(facts.notBefore).c_str());
            break;
        case Validity::kUnknown:
            return texts::kFactDatesUnknown;
    }
    return text;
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

// An entry's line: the second interface's says whether the certificate is
// valid, with the date that says so as the signer writes dates.
std::string WindowView::EntryLine(const window::WindowState& state,
                                  const CertificateEntry& entry) const {
    char line[kEntryTextSize];
    if (!state.facts) {
        FormatCertificateEntry(entry.certificate.get(), entry.slot, line);
        return line;
    }
    const CertificateFacts facts = FactsOf(entry.certificate.get(), state.now);
    FormatValidityEntry(entry.certificate.get(), entry.slot, facts.validity,
                        SignerDateInCodePage(ToldDate(facts)).c_str(), line);
    return line;
}

// The entry text of each entry: for the field when there is one, in the list
// when there are more. The token's label is read for each, so only when the
// table changes. True when it did.
bool WindowView::ShowTable(const window::WindowState& state) {
    if (state.table == table_) return false;
    table_ = state.table;
    entry_.clear();
    SendDlgItemMessageW(window_, IDC_CERT_LIST, CB_RESETCONTENT, 0, 0);
    if (!table_ || table_->empty()) return true;
    if (table_->size() == 1) {
        entry_ = EntryLine(state, (*table_)[0]);
        return true;
    }
    for (const CertificateEntry& each : *table_) {
        const std::string line = EntryLine(state, each);
        SendDlgItemMessageA(window_, IDC_CERT_LIST, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(line.c_str()));
    }
    return true;
}

void WindowView::ShowFacts(const WindowLook& look, const WindowLook* was) {
    const window::FactsLook& facts = look.facts;
    if (was == nullptr || !Same(facts.area, was->facts.area))
        for (int id : kFactControls)
            ShowWindow(GetDlgItem(window_, id), facts.area.visible ? SW_SHOW : SW_HIDE);
    Apply(IDC_DETAILS, facts.details, was ? &was->facts.details : nullptr);
    if (was != nullptr && facts.facts == was->facts.facts) return;
    SetDlgItemTextW(window_, IDC_FACT_HOLDER, FromUtf8(facts.facts.holder).c_str());
    SetDlgItemTextW(window_, IDC_FACT_ISSUER, FromUtf8(facts.facts.issuer).c_str());
    SetDlgItemTextW(window_, IDC_FACT_VALIDITY,
                    facts.area.visible ? ValidityText(facts.facts).c_str() : L"");
    SetDlgItemTextW(window_, IDC_FACT_KEY, FromUtf8(facts.facts.key).c_str());
}

// Why the session cannot start, in the facts' place.
void WindowView::ShowNotice(const WindowLook& look, const WindowLook* was) {
    if (was != nullptr && look.notice == was->notice && look.noticeCode == was->noticeCode) return;
    char text[512] = "";
    if (look.notice != nullptr) std::snprintf(text, sizeof(text), look.notice, look.noticeCode);
    SetDlgItemTextA(window_, IDC_NOTICE, text);
    ShowWindow(GetDlgItem(window_, IDC_NOTICE), look.notice != nullptr ? SW_SHOW : SW_HIDE);
}

void WindowView::Render(const window::WindowState& state) {
    const WindowLook look = window::LookOf(state);
    const WindowLook* was = shown_ ? &*shown_ : nullptr;
    const bool tableChanged = ShowTable(state);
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
    // The original interface's window has none of the second one's controls,
    // and its Cancel is always Cancel.
    if (state.facts) {
        if (was == nullptr || std::strcmp(look.cancelLabel, was->cancelLabel) != 0)
            SetDlgItemTextA(window_, IDCANCEL, look.cancelLabel);
        ShowFacts(look, was);
        ShowNotice(look, was);
    }
    shown_ = look;
    if (look.focusRequest != focusRequest_) PlaceFocus(look);
}

// The keyboard goes where the look says, once the window is on the screen
// (a request that comes before waits for the first look after); for a look
// that came while the signer may have moved it (a card put in while the window
// waited), it stays where the signer put it, away from where it was placed.
void WindowView::PlaceFocus(const WindowLook& look) {
    if (!IsWindowVisible(window_)) return;
    focusRequest_ = look.focusRequest;
    // While another program is active the window has no focus of its own: it
    // gets back the one it had.
    HWND now = GetFocus();
    if (now == nullptr) now = focusAway_;
    const bool moved = look.focusUnlessMoved && focusPlaced_ != nullptr && now != focusPlaced_ &&
                       now != nullptr && IsChild(window_, now) && IsWindowEnabled(now);
    HWND target = moved ? now : GetDlgItem(window_, FocusId(look.focus));
    SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(target), TRUE);
    focusPlaced_ = target;
}

void WindowView::Deactivated() {
    HWND focus = GetFocus();
    focusAway_ = focus != nullptr && IsChild(window_, focus) ? focus : nullptr;
}
