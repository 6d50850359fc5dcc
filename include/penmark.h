/* Penmark.dll: detached PKCS#7 signatures over a text, made on a smart card or
 * USB token. Include this header and load Penmark.dll with LoadLibrary, or link
 * its import library.
 *
 * Every function uses the C calling convention (__cdecl) and is exported under
 * its plain name. GetIdentityTextSignature, GetUtilityTextSignature and
 * PleaseWait are the original interface; PenmarkSignText and
 * PenmarkFreeSignature sign any bytes, with a choice of digest and output, into
 * memory the plug-in allocates.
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

/* Which certificates the signing window offers. */
#define PENMARK_KIND_IDENTITY 1 /* the identity certificates of the user's tokens */
#define PENMARK_KIND_UTILITY 2  /* their utility certificates */

/* The digest of the signature: of the text, of the signed attributes, and in
 * the DigestInfo the token signs with RSA. */
#define PENMARK_DIGEST_SHA256 0 /* the default */
#define PENMARK_DIGEST_SHA384 1
#define PENMARK_DIGEST_SHA512 2
#define PENMARK_DIGEST_SHA1 3

/* Flags of a request; any other bit set is RC_BAD_REQUEST_FIELD. */
/* The text is UTF-8: the window decodes it so, each invalid sequence shown as
 * U+FFFD. Without it the window decodes the text in the system code page.
 * Either way the signature covers the bytes as given. */
#define PENMARK_FLAG_UTF8_TEXT 0x00000001u
/* Adds the ESS signed attribute signingCertificateV2 (the SHA-256 of the
 * signer's certificate, its issuer and serial number). */
#define PENMARK_FLAG_SIGNING_CERTIFICATE_V2 0x00000002u
/* The signature is returned as the DER bytes of the SignedData instead of
 * their base64 text. */
#define PENMARK_FLAG_DER_OUTPUT 0x00000004u
/* An RSA key signs with RSASSA-PSS (MGF1 with the request's digest, a salt as
 * long as the digest; signatureAlgorithm id-RSASSA-PSS with those parameters)
 * instead of PKCS#1 v1.5. No effect on an EC key, which always signs with
 * ECDSA. */
#define PENMARK_FLAG_RSA_PSS 0x00000008u
/* A certificate that has expired or is not yet valid may sign. Without it the
 * window shows such a certificate as what it is and Sign tells the signer that
 * it cannot be used. For relying parties that accept such signatures. */
#define PENMARK_FLAG_ALLOW_EXPIRED 0x00000010u

/* What PenmarkSignText is asked to sign, and how. Set every field; zero what
 * you do not use (memset the structure, then fill it). */
typedef struct PENMARK_SIGN_REQUEST {
    /* sizeof(PENMARK_SIGN_REQUEST) as the caller was compiled with. Later
     * versions of the plug-in may add fields at the end and keep accepting
     * this size; a size the plug-in does not know is RC_UNKNOWN_REQUEST_SIZE. */
    unsigned int size;
    int kind;                  /* PENMARK_KIND_IDENTITY or PENMARK_KIND_UTILITY */
    const unsigned char* text; /* the bytes to sign; NUL bytes allowed. Not NULL. */
    unsigned int textLength;   /* how many bytes of text; 0 signs the empty text */
    const char* fileName;      /* suggested name for "Save As...", or NULL */
    int digest;                /* a PENMARK_DIGEST_ value */
    unsigned int flags;        /* PENMARK_FLAG_ values, or 0 */
    /* A request of an earlier version ends here: 28 bytes on x86, 40 on x64.
     * The plug-in still takes that size, as a request with both NULL. */
    const char* requester; /* UTF-8: who asks for the signature, as the host names
                              it (a program's name, or a web page's origin such as
                              "https://shop.example"); shown above the text. NULL:
                              the host does not name itself. At most 1,024 bytes. */
    const char* language;  /* a BCP 47 tag such as "de-DE" or "fr" for the window's
                              language; NULL for the user's own. At most 1,024
                              bytes. */
} PENMARK_SIGN_REQUEST;

/* Shows the signing window for the request's text, lets the user choose a
 * certificate of the request's kind and enter the PIN, and returns a detached
 * PKCS#7 SignedData over all textLength bytes: RSA keys of up to 4096 bits,
 * every certificate of the signer's chain the token holds, no size limit.
 *
 * The window shows the text with CR, LF, CR LF and LF CR each as one line break
 * and tabs as blanks; a NUL byte is shown as the mark U+2400 so that the signer
 * sees that more text follows. "Save As..." writes all the bytes as they are.
 * Above the text it shows who asks (requester); under the list, the chosen
 * certificate's holder, issuer, validity and key. A certificate that has
 * expired or is not yet valid does not sign unless PENMARK_FLAG_ALLOW_EXPIRED
 * is set. When the session cannot start (no usable token library, readers
 * that cannot be listed), the window says why and the call returns that code
 * once the signer has pressed Close.
 *
 *   request          The request; read only, and with everything it points to,
 *                    valid for the whole call.
 *   signature        Receives the signature in memory the plug-in allocates:
 *                    the base64 text (no line breaks) followed by a NUL, or with
 *                    PENMARK_FLAG_DER_OUTPUT the DER bytes. Free it with
 *                    PenmarkFreeSignature, and only with it.
 *   signatureLength  Receives the number of bytes of the signature: base64
 *                    characters without the NUL, or DER bytes.
 *
 * Returns RC_OK when the signature was made. On any other result *signature is
 * set to NULL and *signatureLength to 0 (when those pointers are not NULL), and
 * nothing needs freeing. A NULL request, signature, signatureLength or text is
 * RC_BAD_ARGUMENT; an unknown size, RC_UNKNOWN_REQUEST_SIZE; an unknown kind,
 * digest or flag, or a requester or language longer than 1,024 bytes,
 * RC_BAD_REQUEST_FIELD: each returned at once, with no window.
 * RC_OUT_OF_MEMORY: the signature was made but could not be returned. The other
 * codes mean what they mean for GetIdentityTextSignature.
 *
 * Runs a modal window on the calling thread, which must be able to run one.
 * One signing session at a time per process, whichever function starts it.
 */
int PENMARK_CDECL PenmarkSignText(const PENMARK_SIGN_REQUEST* request, unsigned char** signature,
                                  unsigned int* signatureLength);

/* Frees a signature PenmarkSignText returned. NULL is allowed and does nothing. */
void PENMARK_CDECL PenmarkFreeSignature(unsigned char* signature);

#ifdef __cplusplus
}
#endif

#endif /* PENMARK_H */
