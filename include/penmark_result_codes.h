/* Result codes of the Penmark signing plug-in.
 *
 * Every signing export returns one of these values; the numbers are part of the
 * plug-in's interface and never change. Values 1 and 2 are never returned.
 */
#ifndef PENMARK_RESULT_CODES_H
#define PENMARK_RESULT_CODES_H

/* A signed 32-bit status: 0 for success. */
typedef int ResultCode;

enum {
    RC_OK = 0,                          /* the signature was made and written */
    RC_TOKEN_INIT_FAILED = 3,           /* no usable token library, or it would not initialise */
    RC_SLOT_LIST_FAILED = 4,            /* the list of readers could not be read */
    RC_NO_READER = 5,                   /* no reader holds a token */
    RC_OPEN_SESSION_FAILED = 6,         /* a session on a token could not be opened */
    RC_SLOT_INFO_FAILED = 7,            /* a reader reported a device error */
    RC_INVALID_CERTIFICATE = 8,         /* internal: a certificate on the token does not parse */
    RC_OBJECT_SEARCH_FAILED = 9,        /* the signing key could not be searched for */
    RC_NO_CERTIFICATE_FOUND = 10,       /* internal: one token holds no matching certificate */
    RC_NO_CERTIFICATES = 11,            /* no token holds a certificate of the requested kind */
    RC_INVALID_CARD = 12,               /* the token reported more than one signing key */
    RC_BAD_ARGUMENT = 13,               /* an internal call was given a bad combination */
    RC_CANCELLED = 14,                  /* the user chose Cancel */
    RC_PIN_INCORRECT = 15,              /* the token refused the login */
    RC_NO_KEY_FOUND = 16,               /* no private key goes with the chosen certificate */
    RC_SIGNER_SETUP_FAILED = 17,        /* the signer information could not be set up */
    RC_DATA_INIT_FAILED = 18,           /* the digest of the text could not be prepared */
    RC_SIGN_FAILED = 19,                /* the token could not digest or sign */
    RC_INVALID_ISSUER_CERTIFICATE = 20, /* internal: an issuer candidate does not parse */
    RC_NO_ISSUER_CERTIFICATE = 21,      /* internal: no further issuer on the token */
    RC_WORKER_FAILED = 22,              /* the token search failed unexpectedly */
    RC_PIN_NOT_INITIALIZED = 23,        /* the token's PIN has not been set */
    RC_PIN_LOCKED = 24,                 /* the token's PIN is blocked */
    RC_INTERNAL_ERROR = 25, /* the signing window could not run, or an unexpected error */
    /* Returned by PenmarkSignText only: */
    RC_UNKNOWN_REQUEST_SIZE = 26, /* the request's size field names no known layout */
    RC_BAD_REQUEST_FIELD = 27,    /* a field of the request holds a value it cannot take */
    RC_OUT_OF_MEMORY = 28         /* the signature was made, but no memory could hold it */
};

#endif /* PENMARK_RESULT_CODES_H */
