/* Penmark.dll: detached PKCS#7 signatures over a text, made on a smart card or
 * USB token. Include this header and load Penmark.dll with LoadLibrary, or link
 * its import library.
 *
 * All three functions use the C calling convention (__cdecl), are exported under
 * their plain names, and return a 32-bit int.
 */
#ifndef PENMARK_H
#define PENMARK_H

#include "penmark_result_codes.h"
#include "penmark_version.h"

#if defined(_WIN32) && !defined(PENMARK_CDECL)
#define PENMARK_CDECL __cdecl
#elif !defined(PENMARK_CDECL)
#define PENMARK_CDECL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Shows the signing window for `text`, lets the user choose an identity
 * certificate and enter the PIN, and writes the signature.
 *
 *   text             NUL-terminated bytes to sign; signed byte for byte up to the NUL.
 *                    Must not be NULL. Read only; must stay valid for the whole call.
 *   fileName         Suggested name for the window's "Save As..." command, or NULL.
 *   signature        Receives the base64 text of a DER PKCS#7 SignedData (detached,
 *                    SHA-1 with RSA), without line breaks, followed by a NUL.
 *   signatureLength  Receives the number of characters written, the NUL not counted.
 *
 * Output-buffer rule: no size is passed, so the caller must supply a buffer large
 * enough for the whole base64 text and its terminator: 4 * ceil(n / 3) + 1 bytes
 * for a DER signature of n bytes. n grows with the certificates of the signer's
 * chain stored on the token (the guide gives the bound); the plug-in never writes
 * more than 65,536 bytes, so a buffer of that size is always enough.
 *
 * Returns RC_OK when the signature was written. On any other result `signature`
 * and `signatureLength` are left as the caller set them, except RC_INTERNAL_ERROR
 * after an unexpected error, where `signature[0]` is set to NUL and
 * `*signatureLength` to 0.
 *
 * Runs a modal window on the calling thread, which must be able to run one.
 * One signing session at a time per process.
 */
int PENMARK_CDECL GetIdentityTextSignature(const char* text, const char* fileName, char* signature,
                                           int* signatureLength);

/* The same for the utility certificates of the user's tokens. */
int PENMARK_CDECL GetUtilityTextSignature(const char* text, const char* fileName, char* signature,
                                          int* signatureLength);

/* Shows a small "Please Wait..." window for `milliseconds` (1000 until a positive
 * value is given; a positive value is kept for later calls) and returns 0. */
int PENMARK_CDECL PleaseWait(int milliseconds);

#ifdef __cplusplus
}
#endif

#endif /* PENMARK_H */
