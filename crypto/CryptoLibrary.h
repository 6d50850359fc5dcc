// The crypto library's start: it reads no configuration file and so loads no
// module or provider named in one, whatever the environment says.
#pragma once

// Initialises libcrypto with configuration loading off. Called before any
// other libcrypto call on every road into the core; later calls cost a check.
// False when the library could not be initialised.
bool InitialiseCryptoLibrary();
