/*
 * Sets one process-wide signal disposition, shared by its threads and kept across exec.
 */
#include "host/files/file_size_limit.h"

#include <csignal>

void failWritesPastTheFileSizeLimit() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
}
