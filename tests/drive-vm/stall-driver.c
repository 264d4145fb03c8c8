/* stall-driver DRIVE: leaves the floppy driver as a time out does. One
 * SENSE DRIVE STATUS sent as a command that ends with an interrupt: none
 * comes, the driver times out, gives up on the controller and then turns
 * every raw command away until the controller is reset. Exit status 0 when
 * the driver was left so. */
#include <errno.h>
#include <fcntl.h>
#include <linux/fd.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>

static int sense(int fd, unsigned flags, const char *what) {
    struct floppy_raw_cmd raw = {0};
    raw.flags = flags;
    raw.cmd_count = 2;
    raw.cmd[0] = 0x04;
    int error = ioctl(fd, FDRAWCMD, &raw) < 0 ? errno : 0;
    printf("%s: %s, flags %#x\n", what, error ? strerror(error) : "done", raw.flags);
    return error;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: stall-driver DRIVE\n");
        return 2;
    }
    int fd = open(argv[1], O_RDWR | O_NONBLOCK);
    if (fd < 0) {
        printf("%s: %s\n", argv[1], strerror(errno));
        return 2;
    }
    sense(fd, FD_RAW_INTR, "SENSE DRIVE STATUS waiting for an interrupt");
    return sense(fd, 0, "then SENSE DRIVE STATUS") == EIO ? 0 : 1;
}
