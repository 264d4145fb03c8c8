#pragma once

// Makes a write past the file-size limit (ulimit -f) fail with EFBIG, which
// every writer reports as it reports a full disk, instead of ending the
// program by SIGXFSZ halfway through a write with its temporary file left
// behind. Call once at start; the commands a program runs get the signal
// back as it was meant.
void failWritesPastTheFileSizeLimit();
