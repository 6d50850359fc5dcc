// Runs one signing session for a host's call.
#pragma once

#include "penmark_result_codes.h"

ResultCode RunSigningSession(const char* text, const char* fileName, char* signature,
                             int* signatureLength, int isIdentity);
