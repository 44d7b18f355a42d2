// measure OUTFILE COMMAND...: runs a command and writes to OUTFILE "wall_seconds cpu_seconds maxrss_kib" for it (CPU and
// peak memory as the kernel accounts them to the child and what it waited for).
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  pid_t pid;
  if (posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) return 127;
  int status;
  rusage ru;
  wait4(pid, &status, 0, &ru);
  clock_gettime(CLOCK_MONOTONIC, &b);
  double wall = (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9;
  double cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
               (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  FILE* out = fopen(argv[1], "w");
  if (out) {
    fprintf(out, "%.6f %.6f %ld\n", wall, cpu, ru.ru_maxrss);
    fclose(out);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
