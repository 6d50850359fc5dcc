#include "session/ListPresentation.h"
