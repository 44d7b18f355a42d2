// A stand-in mailer for benchmarks: removes the flow file named by BENCH_FLOW when
// set, sleeps BENCH_SLEEP_MS milliseconds, and ends with 0. Costs next to nothing.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main() {
  if (const char* flow = getenv("BENCH_FLOW")) unlink(flow);
  if (const char* ms = getenv("BENCH_SLEEP_MS")) {
    long v = atol(ms);
    timespec ts{v / 1000, (v % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
  }
  return 0;
}
