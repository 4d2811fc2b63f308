/* A name look-up that hangs, for LD_PRELOAD: getaddrinfo of any name ending
 * in ".slow-lookup.test" sleeps for VARNELO_HANG_SECONDS (10 when unset) and
 * then finds nothing, like a resolver that does not answer. Every other name
 * goes to the real getaddrinfo. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netdb.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The tests look for this symbol to know that the shim is loaded. */
int varnelo_hanging_resolver_loaded = 1;

static int IsSlowName(const char* node) {
  static const char kSuffix[] = ".slow-lookup.test";
  const size_t suffix = sizeof kSuffix - 1;
  const size_t length = node != NULL ? strlen(node) : 0;
  return length >= suffix && strcmp(node + length - suffix, kSuffix) == 0;
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                struct addrinfo** result) {
  if (IsSlowName(node)) {
    const char* seconds = getenv("VARNELO_HANG_SECONDS");
    sleep(seconds != NULL ? (unsigned)atoi(seconds) : 10u);
    return EAI_NONAME;
  }
  typedef int (*Real)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  Real real = (Real)dlsym(RTLD_NEXT, "getaddrinfo");
  return real != NULL ? real(node, service, hints, result) : EAI_FAIL;
}
