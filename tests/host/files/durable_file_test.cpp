/*
 * Checks how DurableFile replaces a disk image as a whole: the new bytes go to a temporary file,
 * are synced and renamed over the old image, and then the folder is synced. The tests work on real
 * files in a TemporaryFolder, while FaultyFileSystem makes a chosen step fail or runs a hook in
 * the middle of it. Inode numbers tell a renamed, linked or copied file from an untouched one, and
 * the folder listing shows whether anything was left behind. Further tests cover the lock taken at
 * open, the clearing of old temporaries, the blocking of signals, and the .orig backup made before
 * the first write.
 */
#include "host/files/durable_file.h"

#include "host/files/file_system.h"
#include "host/files/image_error.h"
#include "host/image_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <cstdint>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Outcome = ReplaceResult::Outcome;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

ino_t inodeOf(const std::string& path) {
    struct stat status {};
    // A function that returns a value cannot use ASSERT, so a failed stat is recorded and the
    // zeroed status yields inode 0.
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// One failing step of a replace. The member pointer selects which error field of FaultyFileSystem
// to set, so a single test body serves every case; wantText is the message after the path.
struct FaultCase {
    const char* label;
    int FaultyFileSystem::*call;
    int error;
    const char* wantText;
};

class DurableFileFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DurableFileFault, leavesTheFileAsItWas) {
    const FaultCase& c = GetParam();
    TemporaryFolder folder;
    const std::string path = folder.file("disk.d88");
    writeFileBytes(path, bytesOf("old image"));
    const ino_t before = inodeOf(path);
    FaultyFileSystem faulty;
    DurableFile file = DurableFile::open(path, faulty);

    // The fault is set after the open, so it strikes during the replace. Setting the field back to
    // 0 further down turns it off.
    faulty.*c.call = c.error;
    const ReplaceResult result = file.replace(bytesOf("new image, longer than the old"), false);
    EXPECT_EQ(result.outcome, Outcome::Unchanged);
    EXPECT_EQ(result.error, path + ": " + c.wantText);
    EXPECT_EQ(readFileBytes(path), bytesOf("old image"));
    // Equal bytes could also come from a rewritten copy; the same inode shows that the old file
    // itself still holds the name.
    EXPECT_EQ(inodeOf(path), before);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"disk.d88"}) << "a temporary file was left behind";

    // The fault gone, the same file takes the write.
    faulty.*c.call = 0;
    // A failed replace must leave the object usable, so a caller can free some space and try again
    // without reopening.
    EXPECT_EQ(file.replace(bytesOf("new image"), false).outcome, Outcome::Replaced);
    EXPECT_EQ(readFileBytes(path), bytesOf("new image"));
}

// The cases cover creating, writing, syncing and renaming the temporary file. Write and sync
// failures share one message, since in both the new bytes did not reach the disk. The labels
// become test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Faults, DurableFileFault,
    ::testing::Values(
        FaultCase{"fullDisk", &FaultyFileSystem::writeError, ENOSPC,
                  "cannot write the image: No space left on device"},
        FaultCase{"ioErrorOnWrite", &FaultyFileSystem::writeError, EIO, "cannot write the image: Input/output error"},
        FaultCase{"syncFails", &FaultyFileSystem::syncError, EIO, "cannot write the image: Input/output error"},
        FaultCase{"renameRefused", &FaultyFileSystem::renameError, EACCES,
                  "cannot replace the image: Permission denied"},
        FaultCase{"noTemporaryFile", &FaultyFileSystem::createError, EROFS,
                  "cannot create a temporary file: Read-only file system"}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.label); });

TEST(DurableFile, unsyncedFolderIsReportedButTheFileIsNew) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.d88");
    writeFileBytes(path, bytesOf("old"));
    FaultyFileSystem faulty;
    DurableFile file = DurableFile::open(path, faulty);
    faulty.folderSyncError = EIO;

    const ReplaceResult result = file.replace(bytesOf("new"), false);
    // The folder is synced after the rename, so a failure there comes too late to keep the old
    // image. The separate outcome tells the caller that the new image is in place but might not
    // survive a power cut.
    EXPECT_EQ(result.outcome, Outcome::ReplacedUnsynced);
    EXPECT_NE(result.error.find(folder.path() + ": cannot sync the folder: Input/output error"), std::string::npos)
        << result.error;
    EXPECT_EQ(readFileBytes(path), bytesOf("new"));
}

TEST(DurableFile, keepsModeAndOwner) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.d88");
    writeFileBytes(path, bytesOf("old"));
    // The new image is a different file renamed into place, so mode and owner have to be carried
    // over. 0640 is neither 0600 nor 0644, the modes a fresh file would commonly get.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // Only root can hand a file to someone else, and only root can keep it so.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
    }
    DurableFile file = DurableFile::open(path, realFileSystem());

    ASSERT_EQ(file.replace(bytesOf("new"), false).outcome, Outcome::Replaced);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also holds and keeps the permission, set-id
    // and sticky bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(status.st_uid, 4321u);
        EXPECT_EQ(status.st_gid, 4322u);
    }
}

TEST(DurableFile, writesThroughALinkToItsTarget) {
    TemporaryFolder folder;
    const std::string target = folder.file("real.d88");
    const std::string link = folder.file("link.d88");
    writeFileBytes(target, bytesOf("old"));
    std::filesystem::create_symlink(target, link);
    DurableFile file = DurableFile::open(link, realFileSystem());

    ASSERT_EQ(file.replace(bytesOf("new"), true).outcome, Outcome::Replaced);
    // Renaming over the link's own name would turn it into a plain file and leave the target old.
    // The path is therefore resolved first, which also puts the backup beside the target, as
    // real.d88.orig.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readFileBytes(target), bytesOf("new"));
    EXPECT_EQ(readFileBytes(target + ".orig"), bytesOf("old"));
}

TEST(DurableFile, lockKeepsASecondOpenOutAcrossReplaces) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.d88");
    writeFileBytes(path, bytesOf("old"));
    {
        DurableFile first = DurableFile::open(path, realFileSystem());
        // The first round tries a second open before any write, the second round after one
        // replace. By then the path names a new file, so a lock held on just the old one would let
        // the second open through.
        for (int write = 0; write < 2; ++write) {
            try {
                // This open happens in the same process, so the lock has to belong to the open
                // file and not to the process.
                DurableFile::open(path, realFileSystem());
                ADD_FAILURE() << "a second open got the image after " << write << " writes";
            } catch (const ImageError& error) {
                EXPECT_EQ(std::string(error.what()), path + ": the image is in use by another program");
            }
            ASSERT_EQ(first.replace(bytesOf("new"), false).outcome, Outcome::Replaced);
        }
    }
    // The end of the block destroyed the first DurableFile, which must release the lock.
    EXPECT_NO_THROW(DurableFile::open(path, realFileSystem()));
}

TEST(DurableFile, theFirstWriteClearsOnlyTemporariesThatAreProvablyOurs) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.d88");
    writeFileBytes(path, bytesOf("the image, twenty-nine bytes"));
    const std::vector<std::string> ours = {"disk.d88.n52fd-unfinished-a1B2c3", "disk.d88.n52fd-unfinished-ZZZZZZ"};
    // Names a person or another program may well have made, and names of
    // the pattern that are no temporary file of a killed run.
    const std::vector<std::string> theirs = {
        "disk.d88.n52fd-notes1", "disk.d88.orig.n52fd-keep01", "disk.d88.n52fd-AbC123",
        "disk.d88.n52fd-unfinished-", "disk.d88.n52fd-unfinished-abc", "disk.d88.n52fd-unfinished-a1B2c3.txt",
        "disk.d88.n52fd-unfinished-a-b_c.", "other.d88.n52fd-unfinished-a1B2c3",
        "disk.d88.n52fd-unfinished-bigger", "disk.d88.n52fd-unfinished-held00", "disk.d88.n52fd-unfinished-linked",
        "disk.d88.n52fd-unfinished-twice0"};
    for (const std::string& name : ours) writeFileBytes(folder.file(name), bytesOf("left over"));
    for (const std::string& name : theirs) writeFileBytes(folder.file(name), bytesOf("left over"));
    // Larger than the image: not a copy of it.
    writeFileBytes(folder.file("disk.d88.n52fd-unfinished-bigger"), bytesOf("a file longer than the image is"));
    // Still locked by someone: a live run's.
    const int held = ::open(folder.file("disk.d88.n52fd-unfinished-held00").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    // A link is no file of ours, whatever it points at.
    std::filesystem::remove(folder.file("disk.d88.n52fd-unfinished-linked"));
    // The plain file written under this name was removed just before, because creating a link
    // fails where the name already exists.
    std::filesystem::create_symlink(folder.file("disk.d88.n52fd-notes1"), folder.file("disk.d88.n52fd-unfinished-linked"));
    // A second name of someone's file.
    std::filesystem::remove(folder.file("disk.d88.n52fd-unfinished-twice0"));
    // Both names now share one inode with a link count of 2, which is how the clearing can tell
    // that the file is known elsewhere too.
    std::filesystem::create_hard_link(folder.file("disk.d88.n52fd-notes1"), folder.file("disk.d88.n52fd-unfinished-twice0"));
    const std::vector<std::string> everything = folder.names();

    // Opening, whether to read or to write, and reading clear nothing.
    for (const ImageAccess access : {ImageAccess::readOnly, ImageAccess::mayWrite}) {
        // Each DurableFile is gone at the end of its round, so its lock does not stand in the way
        // of the next open.
        DurableFile file = DurableFile::open(path, realFileSystem(), access);
        file.readAll();
    }
    EXPECT_EQ(folder.names(), everything);

    DurableFile file = DurableFile::open(path, realFileSystem());
    ASSERT_EQ(file.replace(bytesOf("new"), false).outcome, Outcome::Replaced);
    // Just the two names in ours may disappear. The list is sorted because it is compared with
    // names() element by element.
    std::vector<std::string> expected = theirs;
    expected.push_back("disk.d88");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.names(), expected);
    ::close(held);
}

TEST(DurableFile, openRetriesWhenTheImageIsReplacedUnderIt) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.d88");
    writeFileBytes(path, bytesOf("old"));
    FaultyFileSystem faulty;
    // Between our open and our lock another program renames a new image in.
    int locks = 0;
    // The swap happens at the first lock alone; repeated at each lock, it would make every retry
    // find yet another new image.
    faulty.onLock = [&](int) {
        if (++locks > 1) return;
        writeFileBytes(folder.file("newer"), bytesOf("newer"));
        std::filesystem::rename(folder.file("newer"), path);
    };
    DurableFile file = DurableFile::open(path, faulty);
    // Two locks mean exactly one retry. Without it the object would hold a lock on a file that no
    // longer has a name, and would read "old".
    EXPECT_EQ(locks, 2);
    EXPECT_EQ(file.readAll(), bytesOf("newer"));
}

TEST(DurableFile, missingFileIsNamedWithTheReason) {
    TemporaryFolder folder;
    const std::string path = folder.file("none.d88");
    try {
        DurableFile::open(path, realFileSystem());
        FAIL() << "opened a file that is not there";
    } catch (const ImageError& error) {
        EXPECT_EQ(std::string(error.what()), path + ": cannot open: No such file or directory");
    }
    // A folder can exist and still be no image, so it is refused as well; the wording is left open
    // here.
    EXPECT_THROW(DurableFile::open(folder.path(), realFileSystem()), ImageError);
}

TEST(DurableFile, notWritableFileOrFolderIsSeenAtOpen) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.d88");
    writeFileBytes(path, bytesOf("old"));
    // The empty string denies nothing and is the one case that must be writable. The folder counts
    // as much as the file, because creating the temporary and renaming it both need write
    // permission there. Opening itself succeeds in all three cases.
    for (const std::string& denied : {std::string(), path, folder.path()}) {
        FaultyFileSystem faulty;
        faulty.deniedPath = denied;
        EXPECT_EQ(DurableFile::open(path, faulty).writable(), denied.empty()) << "denied: " << denied;
    }
}

// A signal during the replace waits until the new image is in place.
volatile std::sig_atomic_t interrupted = 0;

TEST(DurableFile, signalsWaitUntilTheReplaceIsDone) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.d88");
    writeFileBytes(path, bytesOf("old"));
    FaultyFileSystem faulty;
    DurableFile file = DurableFile::open(path, faulty);

    struct sigaction catcher {}, previous {};
    // A lambda used as a signal handler cannot capture, which is why the flag lives outside the
    // test.
    catcher.sa_handler = [](int) { interrupted = 1; };
    sigemptyset(&catcher.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &catcher, &previous), 0);
    interrupted = 0;
    bool blockedDuringWrite = false;
    bool heldBack = false;
    faulty.onWrite = [&] {
        sigset_t current;
        // With a null set, sigprocmask changes nothing and just reports the current mask.
        sigprocmask(SIG_BLOCK, nullptr, &current);
        blockedDuringWrite = sigismember(&current, SIGTERM) == 1 && sigismember(&current, SIGHUP) == 1 &&
                             sigismember(&current, SIGINT) == 1;
        // A blocked SIGINT stays pending. Were it not blocked, the handler would run before raise
        // returned and heldBack would be false.
        raise(SIGINT);
        heldBack = interrupted == 0;
    };

    EXPECT_EQ(file.replace(bytesOf("new"), false).outcome, Outcome::Replaced);
    // Unblocking delivers the pending signal before replace returns. The flag is read before the
    // old handler is put back.
    const bool deliveredAfter = interrupted == 1;
    sigaction(SIGINT, &previous, nullptr);

    EXPECT_TRUE(blockedDuringWrite);
    EXPECT_TRUE(heldBack);
    EXPECT_TRUE(deliveredAfter);
    sigset_t after;
    sigprocmask(SIG_BLOCK, nullptr, &after);
    // The mask must be restored too, or the program would stay deaf to Ctrl+C after its first
    // write.
    EXPECT_EQ(sigismember(&after, SIGINT), 0);
    EXPECT_EQ(readFileBytes(path), bytesOf("new"));
}

TEST(DurableFileBackup, isTheUntouchedImageLinkedOnceAndNeverOverwritten) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.d88");
    const std::string backup = path + ".orig";
    writeFileBytes(path, bytesOf("original"));
    const ino_t original = inodeOf(path);
    {
        DurableFile file = DurableFile::open(path, realFileSystem());
        EXPECT_EQ(file.backupPath(), backup);
        ASSERT_EQ(file.replace(bytesOf("first write"), true).outcome, Outcome::Replaced);
        // The same inode shows that the backup is a second name for the original file, not a copy.
        // The later rename takes away just its first name.
        EXPECT_EQ(inodeOf(backup), original);
        ASSERT_EQ(file.replace(bytesOf("second write"), true).outcome, Outcome::Replaced);
        // The second write finds a .orig that this very run made, so there is nothing to warn
        // about and nothing to link again.
        EXPECT_EQ(file.olderBackupNote(), "");
    }
    // A later run keeps the first original too, and says so.
    DurableFile again = DurableFile::open(path, realFileSystem());
    ASSERT_EQ(again.replace(bytesOf("third write"), true).outcome, Outcome::Replaced);
    // A new DurableFile has made no backup itself, so the .orig it finds counts as an older one.
    EXPECT_NE(again.olderBackupNote(), "");
    EXPECT_EQ(readFileBytes(backup), bytesOf("original"));
    EXPECT_EQ(readFileBytes(path), bytesOf("third write"));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"disk.d88", "disk.d88.orig"}));
}

// Another disk copied over the image keeps the first disk's backup: the
// run says so with the backup's date, whether it links or copies.
TEST(DurableFileBackup, anOlderBackupStaysAndIsNamedWithItsDate) {
    // The note prints the date in local time, so the zone is fixed to make the expected text the
    // same on every machine. tzset makes the C library take up the change.
    setenv("TZ", "UTC", 1);
    tzset();
    // With 0 the link is really tried and meets the existing .orig; with EPERM linking is refused
    // and the copy route has to notice the older backup by itself.
    for (const int linkError : {0, EPERM}) {
        SCOPED_TRACE(linkError);
        TemporaryFolder folder;
        const std::string path = folder.file("disk.d88");
        writeFileBytes(path, bytesOf("current"));
        writeFileBytes(path + ".orig", bytesOf("older"));
        // The two entries are the access time and the modification time.
        const timespec when[2] = {{981173100, 0}, {981173100, 0}};  // 2001-02-03 04:05 UTC
        ASSERT_EQ(utimensat(AT_FDCWD, (path + ".orig").c_str(), when, 0), 0);
        FaultyFileSystem faulty;
        faulty.linkError = linkError;
        DurableFile file = DurableFile::open(path, faulty);
        EXPECT_EQ(file.olderBackupNote(), "") << "nothing is said before a write";
        ASSERT_EQ(file.replace(bytesOf("new"), true).outcome, Outcome::Replaced);
        EXPECT_EQ(readFileBytes(path + ".orig"), bytesOf("older"));
        EXPECT_EQ(file.olderBackupNote(), path + ".orig is older than this run (2001-02-03 04:05) and was left as it "
                                                  "was: it holds the image an earlier run found, not the one this run "
                                                  "changed");
    }
}

TEST(DurableFileBackup, offMeansNoBackup) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.d88");
    writeFileBytes(path, bytesOf("current"));
    DurableFile file = DurableFile::open(path, realFileSystem());
    ASSERT_EQ(file.replace(bytesOf("new"), false).outcome, Outcome::Replaced);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"disk.d88"});
}

TEST(DurableFileBackup, isACopyWhereHardLinksAreRefused) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.d88");
    writeFileBytes(path, bytesOf("original"));
    // 0604 is an unusual mode, so finding it on the backup shows that it was carried over and did
    // not come from the defaults.
    ASSERT_EQ(chmod(path.c_str(), 0604), 0);
    const ino_t original = inodeOf(path);
    FaultyFileSystem faulty;
    faulty.linkError = EPERM;
    DurableFile file = DurableFile::open(path, faulty);

    ASSERT_EQ(file.replace(bytesOf("first write"), true).outcome, Outcome::Replaced);
    ASSERT_EQ(file.replace(bytesOf("second write"), true).outcome, Outcome::Replaced);
    // Two writes but one attempt to link: once the copy exists, the second write leaves the backup
    // alone.
    EXPECT_EQ(faulty.links, 1);
    EXPECT_EQ(readFileBytes(path + ".orig"), bytesOf("original"));
    // The copy is made while the original still exists, so the two cannot share an inode number.
    EXPECT_NE(inodeOf(path + ".orig"), original);
    struct stat status {};
    ASSERT_EQ(stat((path + ".orig").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"disk.d88", "disk.d88.orig"}));
}

TEST(DurableFileBackup, thatCannotBeMadeStopsTheWrite) {
    TemporaryFolder folder;
    const std::string path = folder.file("disk.d88");
    writeFileBytes(path, bytesOf("original"));
    FaultyFileSystem faulty;
    faulty.linkError = EPERM;
    // The image's own temporary file gets written, the backup copy not.
    int writes = 0;
    faulty.onWrite = [&] {
        // The first write is the new image's temporary file, the second the backup copy. Setting
        // the error inside the hook makes that second write the one that fails.
        if (++writes == 2) faulty.writeError = ENOSPC;
    };
    DurableFile file = DurableFile::open(path, faulty);

    const ReplaceResult result = file.replace(bytesOf("new"), true);
    // The backup has to be finished before the rename; otherwise this failure would come when the
    // original was already replaced.
    EXPECT_EQ(result.outcome, Outcome::Unchanged);
    EXPECT_EQ(result.error, path + ".orig: cannot keep the original image: No space left on device");
    EXPECT_EQ(readFileBytes(path), bytesOf("original"));
    // Neither the finished temporary file nor the partial backup may stay. A partial .orig would
    // be taken for a good backup by the next run and kept.
    EXPECT_EQ(folder.names(), std::vector<std::string>{"disk.d88"});
}

}  // namespace
