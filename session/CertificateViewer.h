// The system's certificate viewer (cryptui.dll of the system folder), loaded
// by its full path only while it shows a certificate: never with the module.
#pragma once

#include <windows.h>

#include <cstddef>

// Whether the viewer is in the system folder; nothing is loaded to tell.
bool CertificateViewerPresent();

// Shows the certificate (its DER) in the viewer, owned by `owner`, until the
// signer closes it. False when the viewer could not be loaded or would not
// take the certificate.
bool ShowInCertificateViewer(HWND owner, const unsigned char* der, size_t length);
