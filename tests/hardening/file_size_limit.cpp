// file_size_limit BYTES error|signal PROGRAM [ARGUMENT...]
// Runs PROGRAM with every file it writes limited to BYTES, the way a disk
// that fills up stops a writer: with "error" a write past the limit fails
// (EFBIG, as a full disk fails with ENOSPC), with "signal" it kills the
// program with SIGXFSZ in the middle of the write.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 4 || (std::strcmp(argv[2], "error") != 0 && std::strcmp(argv[2], "signal") != 0)) {
    std::fputs("usage: file_size_limit BYTES error|signal PROGRAM [ARGUMENT...]\n", stderr);
    return 125;
  }
  const rlim_t bytes = std::strtoull(argv[1], nullptr, 10);
  const rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 125;
  // An ignored signal stays ignored across exec.
  signal(SIGXFSZ, std::strcmp(argv[2], "error") == 0 ? SIG_IGN : SIG_DFL);
  execv(argv[3], argv + 3);
  return 127;
}
