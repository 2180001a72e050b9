// The cryptography library (libgcrypt), started once per process before its
// first use: the journal's fingerprints and the stand-in's password hashes
// share it.
#pragma once

namespace kitspan {

// Starts the library the first time it is called, from any thread; later
// calls return at once. It keeps no secure memory of its own: nothing the
// program hashes is a key it must keep out of swap.
void StartCryptoLibrary();

}  // namespace kitspan
