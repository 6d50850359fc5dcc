// The window's headers include this name; what it held is CertificateKinds.h.
#pragma once

#include "token/CertificateKinds.h"
