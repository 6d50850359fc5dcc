// What the window asks about the token of a slot: one C_GetTokenInfo each.
#pragma once

#include "token/CertificateTable.h"
#include "token/Pkcs11.h"
#include "token/CertificateKinds.h"

// The 32 blank-padded bytes of the token's label into `label`; false when the
// token does not answer (or no library is bound).
bool ReadTokenLabel(CK_SLOT_ID slot, char (&label)[32]);

// Whether the slot's reader takes the PIN on its own keypad.
bool ReadsPinOnPad(CK_SLOT_ID slot);

// Whether the entry's token says that one attempt is left for the PIN an
// attempt with this entry would log in with (the user PIN). A key with its
// own PIN, whose status the token reports its own way, answers false without
// a call, and so does a token that does not answer.
bool PinHasOneTryLeft(const CertificateEntry& entry, CertificateKind kind);
