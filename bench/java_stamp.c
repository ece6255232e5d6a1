/* Stands in for bin/java in the benchmark's payload runtime: records when the
   launcher executed it, the launcher's peak memory so far and its anonymous
   memory now, then ends.
   Answers "-version" as a supported runtime, for the -javahome run. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void CopyPeakMemory(FILE* out) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", (int)getppid());
  FILE* status = fopen(path, "r");
  if (!status) return;
  while (fgets(line, sizeof line, status))
    if (!strncmp(line, "VmHWM:", 6) || !strncmp(line, "VmPeak:", 7) || !strncmp(line, "RssAnon:", 8))
      fputs(line, out);
  fclose(status);
}

int main(int argc, char** argv) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (argc > 1 && !strcmp(argv[1], "-version")) {
    fputs("java version \"1.8.0\"\n", stderr);
    return 0;
  }
  const char* stamp = getenv("BENCH_STAMP");
  FILE* out = stamp ? fopen(stamp, "w") : NULL;
  if (!out) return 1;
  fprintf(out, "exec: %lld%09ld\n", (long long)now.tv_sec, now.tv_nsec);
  CopyPeakMemory(out);
  fclose(out);
  return 0;
}
