#include "session/CertificateViewer.h"

// No OpenSSL header here: the system's certificate header names some of its
// types alike.
#include <wincrypt.h>
#include <prsht.h>
#include <cryptuiapi.h>

#include "platform/Platform.h"

namespace {

platform::PathString InSystemFolder(const char* name) {
    const platform::PathString folder = platform::SystemFolder();
    return folder.empty() ? folder : platform::JoinPath(folder, name);
}

// A library of the system folder, held while its owner lives.
class SystemLibrary {
  public:
    explicit SystemLibrary(const char* name)
        : handle_(platform::LoadLibraryFromPath(InSystemFolder(name))) {}
    ~SystemLibrary() { platform::ReleaseLibrary(handle_); }
    SystemLibrary(const SystemLibrary&) = delete;
    SystemLibrary& operator=(const SystemLibrary&) = delete;

    template <class Function>
    Function Find(const char* name) const {
        return reinterpret_cast<Function>(platform::FindSymbol(handle_, name));
    }

  private:
    platform::LibraryHandle handle_;
};

// A certificate context of crypt32's, released with it.
class CertificateContext {
  public:
    CertificateContext(const SystemLibrary& crypt32, const unsigned char* der, DWORD length)
        : release_(
              crypt32.Find<decltype(&CertFreeCertificateContext)>("CertFreeCertificateContext")) {
        auto create =
            crypt32.Find<decltype(&CertCreateCertificateContext)>("CertCreateCertificateContext");
        if (create != nullptr && release_ != nullptr)
            context_ = create(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, der, length);
    }
    ~CertificateContext() {
        if (context_ != nullptr) release_(context_);
    }
    CertificateContext(const CertificateContext&) = delete;
    CertificateContext& operator=(const CertificateContext&) = delete;
    PCCERT_CONTEXT Get() const { return context_; }

  private:
    decltype(&CertFreeCertificateContext) release_;
    PCCERT_CONTEXT context_ = nullptr;
};

// While the viewer runs: the window it makes is owned by the signing window,
// which is disabled under it, as the viewer is asked to do (some versions
// make their window with no owner at all), so that it stands over the window
// and closes with it (CloseOwnedBoxes). One viewer at a time: the window it
// stands over cannot open a second.
class ViewerOwnership {
  public:
    explicit ViewerOwnership(HWND owner) : owner_(owner) {
        current_ = this;
        hook_ = SetWindowsHookExW(WH_CBT, Watch, nullptr, GetCurrentThreadId());
        EnableWindow(owner_, FALSE);
    }
    ~ViewerOwnership() {
        if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
        current_ = nullptr;
        EnableWindow(owner_, TRUE);
    }
    ViewerOwnership(const ViewerOwnership&) = delete;
    ViewerOwnership& operator=(const ViewerOwnership&) = delete;

  private:
    static LRESULT CALLBACK Watch(int code, WPARAM first, LPARAM second) {
        if (code == HCBT_CREATEWND && current_ != nullptr && !current_->adopted_) {
            const CREATESTRUCTW* made = reinterpret_cast<CBT_CREATEWNDW*>(second)->lpcs;
            if ((made->style & WS_CHILD) == 0) {
                current_->adopted_ = true;
                auto viewer = reinterpret_cast<HWND>(first);
                if (made->hwndParent == nullptr)
                    SetWindowLongPtrW(viewer, GWLP_HWNDPARENT,
                                      reinterpret_cast<LONG_PTR>(current_->owner_));
            }
        }
        return CallNextHookEx(nullptr, code, first, second);
    }

    static ViewerOwnership* current_;
    HWND owner_;
    HHOOK hook_ = nullptr;
    bool adopted_ = false;  // the viewer's first window is made
};

ViewerOwnership* ViewerOwnership::current_ = nullptr;

}  // namespace

bool CertificateViewerPresent() {
    const platform::PathString path = InSystemFolder("cryptui.dll");
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ShowInCertificateViewer(HWND owner, const unsigned char* der, size_t length) {
    if (der == nullptr || length == 0 || length > MAXDWORD) return false;
    const SystemLibrary crypt32("crypt32.dll");
    const SystemLibrary cryptui("cryptui.dll");
    auto view = cryptui.Find<decltype(&CryptUIDlgViewContext)>("CryptUIDlgViewContext");
    if (view == nullptr) return false;
    const CertificateContext certificate(crypt32, der, static_cast<DWORD>(length));
    if (certificate.Get() == nullptr) return false;
    // Returns once the signer has closed the viewer, or the window's ending
    // closed it (WindowBoxes.h).
    const ViewerOwnership ownership(owner);
    view(CERT_STORE_CERTIFICATE_CONTEXT, certificate.Get(), owner, nullptr, 0, nullptr);
    return true;
}
