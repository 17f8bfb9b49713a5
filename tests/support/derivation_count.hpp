#pragma once
// Counts the vault's key derivations in a test program. It defines
// libsodium's entry point, so one file of a program includes it, no more.
#include <dlfcn.h>
#include <sodium.h>

#include <atomic>
#include <cstddef>

namespace {
// Key derivations of this program so far: one per sealed value opened.
std::atomic<int> g_derivations{0};
}  // namespace

// The vault's calls bind to this definition ahead of the shared library's,
// so every derivation is counted on its way there.
extern "C" int crypto_pwhash(unsigned char* const out, unsigned long long outlen, const char* const passwd,
                             unsigned long long passwdlen, const unsigned char* const salt,
                             unsigned long long opslimit, size_t memlimit, int alg) {
  using Real = int (*)(unsigned char*, unsigned long long, const char*, unsigned long long, const unsigned char*,
                       unsigned long long, size_t, int);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "crypto_pwhash"));
  ++g_derivations;
  return real(out, outlen, passwd, passwdlen, salt, opslimit, memlimit, alg);
}
