// A wrapper for tests: runs a program (and all it starts) so that every open
// with O_TMPFILE fails with EOPNOTSUPP, as on a file system without unnamed
// files (vfat, many NFS, CIFS and FUSE mounts). Every other call goes to the
// system unchanged. A seccomp filter rather than a preloaded library, so that
// it holds for a statically linked program too.
//   ruvane_no_tmpfile ruvane ...
//   ruvane_no_tmpfile strace ... -- ruvane ...

#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define RUVANE_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define RUVANE_AUDIT_ARCH AUDIT_ARCH_AARCH64
#else
#error "no seccomp architecture for this machine"
#endif

namespace {

// The low 32 bits of argument n (little-endian machines only, as above).
constexpr unsigned ArgLow(int n) { return offsetof(seccomp_data, args) + 8 * n; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: ruvane_no_tmpfile PROGRAM [ARG...]\n");
    return 2;
  }
  constexpr unsigned kTmpfile = O_TMPFILE;
#ifdef __NR_open
  constexpr unsigned kOpen = __NR_open;
#else
  constexpr unsigned kOpen = ~0u;  // no such call here
#endif
  sock_filter filter[] = {
      /*  0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      /*  1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, RUVANE_AUDIT_ARCH, 1, 0),
      /*  2 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      /*  3 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      // openat2 hides its flags behind a pointer: refused as by an older kernel.
      /*  4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat2, 0, 1),
      /*  5 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      /*  6 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 2, 0),
      /*  7 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kOpen, 3, 0),
      /*  8 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      /*  9 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgLow(2)),  // openat's flags
      /* 10 */ BPF_STMT(BPF_JMP | BPF_JA, 1),
      /* 11 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgLow(1)),  // open's flags
      /* 12 */ BPF_STMT(BPF_ALU | BPF_AND | BPF_K, kTmpfile),
      /* 13 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kTmpfile, 0, 1),
      /* 14 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
      /* 15 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) != 0) {
    perror("ruvane_no_tmpfile: seccomp");
    return 126;
  }
  execvp(argv[1], argv + 1);
  perror(argv[1]);
  return 127;
}
