/* kxloadhost: the smallest host, for the load benchmark (bench_plugin_load).
 *   kxloadhost LIBRARY [report]
 * Loads LIBRARY with dlopen; when it is the plug-in (it exports
 * kxWideExport) it asks for the interface version (command 101). Then it
 * returns from main with the library loaded, as a host that simply exits.
 * With "report" it prints, before returning, the number of libraries that
 * LIBRARY brought into the loader's list (what ldd lists for it: the
 * program, LIBRARY itself, the dynamic loader and the kernel's vDSO left out)
 * and its resident memory:
 *   libraries=47 rss_kib=18000
 * Exit 0, or 1 when the library does not load or 101 fails. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <link.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef int32_t (*WideExportFn)(int32_t, uint16_t*, int32_t, uint16_t*);

static const char* g_library;

static int CountObject(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  const char* name = info->dlpi_name;
  if (name != NULL && name[0] != '\0' && strstr(name, "linux-vdso") == NULL && strstr(name, "/ld-linux") == NULL &&
      strcmp(name, g_library) != 0)
    ++*(int*)data;
  return 0;
}

static long ResidentKiB(void) {
  FILE* status = fopen("/proc/self/status", "r");
  char line[256];
  long kib = -1;
  if (status == NULL) return -1;
  while (fgets(line, sizeof line, status) != NULL)
    if (strncmp(line, "VmRSS:", 6) == 0) kib = strtol(line + 6, NULL, 10);
  fclose(status);
  return kib;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: kxloadhost LIBRARY [report]\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  WideExportFn wide = (WideExportFn)dlsym(library, "kxWideExport");
  if (wide != NULL) {
    static uint16_t data[64];
    static uint16_t error[1024];
    if (wide(101, data, 0, error) != 0) return 1;
  }
  if (argc > 2 && strcmp(argv[2], "report") == 0) {
    int count = 0;
    g_library = argv[1];
    dl_iterate_phdr(CountObject, &count);
    printf("libraries=%d rss_kib=%ld\n", count, ResidentKiB());
  }
  return 0;
}
