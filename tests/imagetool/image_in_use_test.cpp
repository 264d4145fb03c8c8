#include "imagetool/tool_run.h"

#include "doubles/scratch_files.h"
#include "host/formats/d88_image.h"
#include "host/image_fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Another process holding an image's lock for as long as this lives, as a
// viewer writing it would.
class LockingProcess {
public:
    explicit LockingProcess(const std::string& path) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid = fork();
        if (pid == 0) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            const char locked = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!::write(ready[1], &locked, 1);
            char byte;
            ::close(release[1]);
            (void)!::read(release[0], &byte, 1);  // until the test lets go
            _exit(0);
        }
        char locked = 'n';
        (void)!::read(ready[0], &locked, 1);
        holding = locked == 'y';
        ::close(ready[0]);
        ::close(ready[1]);
        ::close(release[0]);
        releaseFd = release[1];
    }
    ~LockingProcess() {
        if (releaseFd >= 0) ::close(releaseFd);
        if (pid > 0) waitpid(pid, nullptr, 0);
    }

    pid_t pid = -1;
    bool holding = false;

private:
    int releaseFd = -1;
};

// Every verb that opens an image is refused in the same words while another
// process holds it, and the words name that process where the system tells.
TEST(ImageInUse, everyVerbRefusesInTheSameWordsNamingTheHolder) {
    TemporaryFolder folder;
    const std::string path = folder.file("held.d88");
    const std::string other = folder.file("other.d88");
    writeFileBytes(path, encodeD88(smallN5200Disk(2)));
    writeFileBytes(other, encodeD88(smallN5200Disk(2)));
    const LockingProcess holder(path);
    ASSERT_TRUE(holder.holding);
    const std::string want = "n52fd-image: " + path + ": the image is in use by n52fd_tests (process " +
                             std::to_string(holder.pid) + ")\n";
    const std::vector<std::vector<std::string>> runs = {
        {"info", path},           {"info", "--json", path},           {"diff", other, path},
        {"dump", path},           {"find", path, "ABC"},              {"copies", path, "1/0/1"},
        {"convert", path, folder.file("out.imd")},                    {"create", "--force", path},
    };
    for (const std::vector<std::string>& words : runs) {
        SCOPED_TRACE(words.front());
        const ToolRun run = tool(words);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, want);
    }
    EXPECT_TRUE(readFileBytes(path) == encodeD88(smallN5200Disk(2)));
}

}  // namespace
