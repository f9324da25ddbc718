/* Preloaded into a golden-case run to make a regular file change between
 * the program's two readings of it: the first fopen() of E2E_REOPEN_FROM
 * opens that file; every later one opens E2E_REOPEN_TO instead (a path that
 * does not exist makes the reopening fail). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int opened;

static const char* redirect(const char* path) {
  const char* from = getenv("E2E_REOPEN_FROM");
  const char* to = getenv("E2E_REOPEN_TO");
  if (from == NULL || to == NULL || strcmp(path, from) != 0) return path;
  return opened++ == 0 ? path : to;
}

FILE* fopen(const char* path, const char* mode) {
  static FILE* (*real)(const char*, const char*);
  if (real == NULL) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen");
  return real(redirect(path), mode);
}

FILE* fopen64(const char* path, const char* mode) {
  static FILE* (*real)(const char*, const char*);
  if (real == NULL) real = (FILE * (*)(const char*, const char*)) dlsym(RTLD_NEXT, "fopen64");
  return real(redirect(path), mode);
}
