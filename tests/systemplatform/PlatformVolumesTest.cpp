// CPlatformVolumes and the volume commands in a private mount namespace of this process:
// loop-mounted ext4 images (labelled, labelled in UTF-8, labelled with bytes that are not
// UTF-8, unlabelled, unlabelled under a UTF-8 folder name with a blank), a 1 MiB tmpfs, a
// bind mount and a network share whose server is gone. Needs root. The namespace ends with the
// process, so no mount outlives it and none is ever seen by the machine's own mount table.
#include "PlatformVolumes.h"

#include "HarnessCheck.h"
#include "SystemBundle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using qovtest::CallSystem;
using qovtest::Narrow;
using qovtest::RunOk;
using qovtest::RunOutput;
using qovtest::Unescaped;

// The bytes are written as escapes, so the label does not depend on the encoding of the source
// file. It has 8 bytes for 6 characters, within the 16 bytes an ext4 label can hold.
constexpr const char* QOV_TEST_UTF8_LABEL = "B\xC3\xA4nd-\xCE\xA9"; // "Bänd-Ω"
constexpr const char* QOV_TEST_BAD_LABEL = "QOV\xFFX";              // 0xFF is never UTF-8
// The literal is split because a hex escape takes every hex digit that follows it: in one piece,
// the b and e of "ber" would become part of \x9C.
constexpr const char* QOV_TEST_UTF8_FOLDER = "\xC3\x9C"
                                             "ber vol"; // "Über vol"

// A FUSE mount of type fuse.sshfs, which libmount counts as a network file system. Its
// server (the /dev/fuse descriptor) is closed at once, so the connection is aborted and every
// request on it fails with ENOTCONN instead of waiting: a share whose host is gone.
bool MountDeadShare(const std::string& strTarget)
{
    // The kernel takes a FUSE mount only together with an open /dev/fuse descriptor, whose number
    // is passed in the mount options.
    const int nFuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (nFuse < 0)
    {
        return false;
    }
    // rootmode is read as octal: 40000 is the file type bit of a directory, which the mount
    // point's root must be.
    const std::string strOptions =
        "fd=" + std::to_string(nFuse) + ",rootmode=40000,user_id=0,group_id=0";
    // The kernel picks the driver by the part before the dot, fuse. The part after it is only a
    // subtype that shows in the mount table, so no sshfs program is needed.
    const int nMounted = mount("qovhost:/share", strTarget.c_str(), "fuse.sshfs",
                               MS_NOSUID | MS_NODEV, strOptions.c_str());
    close(nFuse);
    return nMounted == 0;
}

// Attaches the image to a free loop device that detaches itself once unmounted.
// Returns the device path, or the empty text.
std::string AttachLoop(const std::string& strImage, int& nLoopFd)
{
    const int nImage = open(strImage.c_str(), O_RDWR | O_CLOEXEC);
    const int nControl = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    std::string strDevice;
    // LOOP_CTL_GET_FREE names a free device but does not reserve it, so another process can
    // configure it first. Each try asks for a new number, and 20 failures end the search with the
    // empty text. A failed open of the image or of the control device skips the loop altogether.
    for (int nTry = 0; nImage >= 0 && nControl >= 0 && nTry < 20 && strDevice.empty(); ++nTry)
    {
        const int nNumber = ioctl(nControl, LOOP_CTL_GET_FREE);
        if (nNumber < 0)
        {
            break;
        }
        const std::string strCandidate = "/dev/loop" + std::to_string(nNumber);
        const int nFd = open(strCandidate.c_str(), O_RDWR | O_CLOEXEC);
        // The zeroed fields matter: offset 0 and size limit 0 map the whole image file.
        loop_config config{};
        config.fd = static_cast<__u32>(nImage);
        // With autoclear the device is released at its last close, so the descriptor must stay
        // open until a mount holds the device.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        // LOOP_CONFIGURE sets the backing file and the flags in one step, so the device is never
        // attached without autoclear.
        if (nFd >= 0 && ioctl(nFd, LOOP_CONFIGURE, &config) == 0)
        {
            // The open descriptor passes to the caller, who closes it after mounting. nLoopFd is
            // written only here, so it means something only when the returned path is not empty.
            strDevice = strCandidate;
            nLoopFd = nFd;
        }
        else if (nFd >= 0)
        {
            close(nFd); // taken by someone else meanwhile
        }
    }
    // An attached loop device keeps its own reference to the image, so this descriptor is no
    // longer needed on success either.
    if (nImage >= 0)
    {
        close(nImage);
    }
    if (nControl >= 0)
    {
        close(nControl);
    }
    return strDevice;
}

// A numeric field of `dumpe2fs -h`, or -1.
long long DumpE2fsField(const std::string& strImage, const std::string& strField)
{
    std::istringstream lines(RunOutput("dumpe2fs -h '" + strImage + "' 2>/dev/null"));
    std::string strLine;
    while (std::getline(lines, strLine))
    {
        // rfind from position 0 tests only the start of the line, and the colon ends the name.
        // "Block count" therefore does not match the line "Reserved block count:".
        if (strLine.rfind(strField + ":", 0) == 0)
        {
            // stoll skips the blanks that align the column and stops at the first character that
            // is no digit, so "Block count:      32768" gives 32768.
            return std::stoll(strLine.substr(strField.size() + 1));
        }
    }
    return -1;
}

// Fixture whose mounts are made once for the whole suite. SetUpTestSuite runs Prepare and keeps
// its error text, SetUp fails each test while that text is not empty, and TearDownTestSuite undoes
// whatever Prepare got done, even if it stopped halfway. The tests share the mounts, so a test
// that changes one has to restore it.
class VolumesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Names must not depend on the locale: under "C" they still decode as UTF-8.
        std::setlocale(LC_ALL, "C");
        s_strError = Prepare();
    }

    static void TearDownTestSuite()
    {
        // The order is the reverse of Prepare's, so the bind mount goes before the volume it
        // repeats. After a failed Prepare some paths are still empty or not mounted. umount2 then
        // just fails, and its result is ignored.
        for (const std::string* pMount : {&s_strShare, &s_strBind, &s_strTmpfs, &s_strFolder,
                                          &s_strBadLabel, &s_strPlain, &s_strUtf8, &s_strData})
        {
            umount2(pMount->c_str(), MNT_DETACH);
        }
        if (!s_strDir.empty())
        {
            // With --one-file-system rm does not descend into a mount that is still there, such as
            // one that could not be detached.
            RunOk("rm -rf --one-file-system '" + s_strDir + "'");
        }
    }

    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against missing
        // mounts.
        if (!s_strError.empty())
        {
            FAIL() << s_strError;
        }
    }

    // Returns the empty text on success, else the reason. The namespace comes before the first
    // mount, and each static path is set before the mount that uses it, so the teardown knows
    // about it.
    static std::string Prepare()
    {
        if (geteuid() != 0)
        {
            return "the volume tests need root, for mounts in a private namespace";
        }
        // unshare copies the mount table, but the copies can still share propagation with the
        // originals. Making the whole tree private stops new mounts from spreading back. It must
        // come second, since before unshare it would change the machine's own mounts.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        {
            return std::string("no private mount namespace: ") + std::strerror(errno);
        }
        std::string strBase = qovtest::HarnessDir();
        if (strBase.empty())
        {
            strBase = "/tmp";
        }
        std::string strTemplate = strBase + "/qov-volumes.XXXXXX";
        // mkdtemp replaces the X characters in the string's own buffer, so strTemplate holds the
        // real folder name afterwards.
        if (!mkdtemp(strTemplate.data()))
        {
            return "no temporary folder under " + strBase;
        }
        // Set only once the folder exists, because the teardown deletes whatever this names.
        s_strDir = strTemplate;
        // Has to match the path built below for the row named "data", as the size test reads this
        // image with dumpe2fs.
        s_strDataImage = s_strDir + "/data.img";
        // The order of the rows is the order of mounting, which the list test expects to find
        // again. The data volume keeps 20% for root, about 6553 of its 32768 blocks of 1 KiB, so
        // that counting the reserve as free would show clearly.
        struct
        {
            std::string* pMount;
            const char* pszName;
            const char* pszMkfs; // mkfs.ext4 options, image size
        } const images[] = {
            {&s_strData, "data", "-L QOVDATA -m 20 -b 1024 '%s' 32M"},
            {&s_strUtf8, "utf8", "-L '%L' '%s' 8M"},
            {&s_strPlain, "plainvol", "'%s' 8M"},
            {&s_strBadLabel, "badlabel", "-L '%B' '%s' 8M"},
            {&s_strFolder, QOV_TEST_UTF8_FOLDER, "'%s' 8M"},
        };
        for (const auto& image : images)
        {
            const std::string strImage = s_strDir + "/" + image.pszName + ".img";
            std::string strOptions = image.pszMkfs;
            // Each row holds %s, so the position is always valid. The quotes around it in the
            // table keep a path with a blank in one piece for the shell.
            const size_t nImage = strOptions.find("%s");
            strOptions.replace(nImage, 2, strImage);
            // A row holds at most one of the label markers, and rows without one pass unchanged.
            // "-L '%B' '%s' 8M" ends up with the bad label's raw bytes between the first quotes.
            for (const auto& [pszMarker, pszLabel] :
                 {std::pair{"%L", QOV_TEST_UTF8_LABEL}, std::pair{"%B", QOV_TEST_BAD_LABEL}})
            {
                const size_t nLabel = strOptions.find(pszMarker);
                if (nLabel != std::string::npos)
                {
                    strOptions.replace(nLabel, 2, pszLabel);
                }
            }
            // The image does not exist yet: mkfs.ext4 creates it with the size at the end of the
            // options. -F keeps it from asking about a target that is no block device.
            if (!RunOk("mkfs.ext4 -q -F " + strOptions + " >/dev/null 2>&1"))
            {
                return "mkfs.ext4 " + strOptions + " failed";
            }
            *image.pMount = s_strDir + "/" + image.pszName;
            // The result is not checked here, since a missing folder makes the mount below fail
            // with its own message.
            mkdir(image.pMount->c_str(), 0755);
            int nLoopFd = -1;
            const std::string strDevice = AttachLoop(strImage, nLoopFd);
            if (strDevice.empty())
            {
                return "no free loop device for " + strImage;
            }
            const int nMounted =
                mount(strDevice.c_str(), image.pMount->c_str(), "ext4", 0, nullptr);
            // Only now may the descriptor go: the mount holds the device, which detaches itself at
            // unmount. After a failed mount this close releases it at once.
            close(nLoopFd);
            if (nMounted != 0)
            {
                return "cannot mount " + strDevice + ": " + std::strerror(errno);
            }
        }
        s_strTmpfs = s_strDir + "/qovtmpfs";
        s_strBind = s_strDir + "/qovbind";
        mkdir(s_strTmpfs.c_str(), 0755);
        mkdir(s_strBind.c_str(), 0755);
        // The bind mount needs the data volume in place already, otherwise it would repeat the
        // empty folder beneath it.
        if (mount("tmpfs", s_strTmpfs.c_str(), "tmpfs", 0, "size=1m") != 0 ||
            mount(s_strData.c_str(), s_strBind.c_str(), nullptr, MS_BIND, nullptr) != 0)
        {
            return std::string("cannot mount the tmpfs or the bind mount: ") + std::strerror(errno);
        }
        // The share is mounted last, which is why the list test expects it after the images.
        s_strShare = s_strDir + "/qovshare";
        mkdir(s_strShare.c_str(), 0755);
        if (!MountDeadShare(s_strShare))
        {
            return std::string("cannot mount a FUSE share: ") + std::strerror(errno);
        }
        return {};
    }

    // The list's position of the volume mounted at the path, or -1.
    static int Position(const std::vector<CPlatformVolume>& vVolumes, const std::string& strPath)
    {
        for (size_t i = 0; i < vVolumes.size(); ++i)
        {
            if (vVolumes[i].strMountPoint == strPath)
            {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Asks for the list anew each time. The commands address volumes by their position in it, so a
    // test's positions hold only while no mount comes or goes.
    static std::vector<CPlatformVolume> List()
    {
        std::vector<CPlatformVolume> vVolumes;
        CPlatformVolumes::List(vVolumes);
        return vVolumes;
    }

    // Written by the suite's setup and only read by the tests. An empty s_strError means that
    // every mount is in place.
    static inline std::string s_strError;
    static inline std::string s_strDir;
    static inline std::string s_strDataImage;
    static inline std::string s_strData;
    static inline std::string s_strUtf8;
    static inline std::string s_strPlain;
    static inline std::string s_strBadLabel;
    static inline std::string s_strFolder;
    static inline std::string s_strShare;
    static inline std::string s_strTmpfs;
    static inline std::string s_strBind;
};

TEST_F(VolumesTest, ListHoldsEachFileSystemOnceWithItsName)
{
    const std::vector<CPlatformVolume> vVolumes = List();
    struct
    {
        const std::string& strMount;
        const char* pszName;
        const char* pszCase;
    } const rows[] = {
        {s_strData, "QOVDATA", "the label"},
        {s_strUtf8, QOV_TEST_UTF8_LABEL, "a label in UTF-8"},
        {s_strPlain, "plainvol", "no label: the mount point's last component"},
        {s_strBadLabel, QOV_TEST_BAD_LABEL, "the label's bytes as the file system has them"},
        {s_strFolder, QOV_TEST_UTF8_FOLDER, "no label, a folder name with a blank (\\040)"},
        {s_strShare, "qovshare", "a network share is a volume"},
    };
    // Starts below the first valid position, so a volume at position 0 also counts as being in
    // order.
    int nPrevious = -1;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.pszCase);
        const int nPosition = Position(vVolumes, row.strMount);
        // Fatal, because the position is used as an index on the next line.
        ASSERT_GE(nPosition, 0) << row.strMount;
        EXPECT_EQ(vVolumes[nPosition].strName, row.pszName);
        EXPECT_GT(nPosition, nPrevious) << "mount-table order";
        nPrevious = nPosition;
    }
    EXPECT_EQ(Position(vVolumes, s_strTmpfs), -1) << "tmpfs is a pseudo file system";
    EXPECT_EQ(Position(vVolumes, s_strBind), -1) << "a bind mount repeats its device";
    for (const CPlatformVolume& volume : vVolumes)
    {
        EXPECT_NE(volume.strMountPoint, "/proc");
        EXPECT_NE(volume.strMountPoint, "/sys");
        EXPECT_NE(volume.strMountPoint, "/dev");
        // The name of this volume differs from machine to machine, so blkid serves as the
        // independent reader. The -v option makes findmnt leave out the bracketed subfolder it can
        // add to a source, which blkid could not open as a device.
        if (volume.strMountPoint == "/")
        {
            // The machine's own root: its label as blkid reads it, else "/".
            std::string strLabel =
                RunOutput("blkid -s LABEL -o value \"$(findmnt -nv -o SOURCE /)\"");
            // blkid ends its output with a line break but prints nothing for a volume without a
            // label, which leaves the empty text for the "/" case.
            while (!strLabel.empty() && strLabel.back() == '\n')
            {
                strLabel.pop_back();
            }
            EXPECT_EQ(volume.strName, strLabel.empty() ? "/" : strLabel);
        }
    }
}

TEST_F(VolumesTest, SizesAreTheFileSystemsWithoutTheRootReserve)
{
    uint64_t nFree = 0;
    uint64_t nTotal = 0;
    ASSERT_TRUE(CPlatformVolumes::GetSpace(s_strData, nFree, nTotal));
    const long long nBlockSize = DumpE2fsField(s_strDataImage, "Block size");
    const long long nBlocks = DumpE2fsField(s_strDataImage, "Block count");
    const long long nOverhead = DumpE2fsField(s_strDataImage, "Overhead clusters");
    const long long nFreeBlocks = DumpE2fsField(s_strDataImage, "Free blocks");
    const long long nReserved = DumpE2fsField(s_strDataImage, "Reserved block count");
    // DumpE2fsField gives -1 for a field it does not find. An overhead of 0 is a possible value,
    // hence the different bounds.
    ASSERT_GT(nBlockSize, 0);
    ASSERT_GE(nOverhead, 0);
    // ext4 reports its capacity without the blocks its own metadata takes.
    EXPECT_EQ(nTotal, static_cast<uint64_t>((nBlocks - nOverhead) * nBlockSize));
    // Free is what a user can write: not the 20% kept for root (nor ext4's small reserve
    // for delayed allocation).
    const auto nUserFree = static_cast<uint64_t>((nFreeBlocks - nReserved) * nBlockSize);
    // The upper bound fails if root's reserve is counted as free. The lower one leaves 10% of
    // slack: for 20000000 user bytes the answer must lie above 18000000 and at most at 20000000.
    EXPECT_LE(nFree, nUserFree);
    EXPECT_GT(nFree, nUserFree / 100 * 90);
    EXPECT_FALSE(CPlatformVolumes::GetSpace(s_strDir + "/absent", nFree, nTotal));
    EXPECT_FALSE(CPlatformVolumes::GetSpace("", nFree, nTotal));
}

TEST_F(VolumesTest, MountsStayInThisNamespace)
{
    // The parent process did not take part in unshare, so its mountinfo still shows the table this
    // process started from.
    std::ifstream parent("/proc/" + std::to_string(getppid()) + "/mountinfo");
    ASSERT_TRUE(parent.is_open());
    std::string strLine;
    while (std::getline(parent, strLine))
    {
        // Every mount of the suite lies under s_strDir, whose random suffix makes it unique, so
        // one search covers them all.
        EXPECT_EQ(strLine.find(s_strDir), std::string::npos) << strLine;
    }
}

// The commands through the loaded bundle, as a movie calls them.
TEST_F(VolumesTest, CommandsCountAndNameTheList)
{
    const std::vector<CPlatformVolume> vVolumes = List();
    const auto nCount = static_cast<int>(vVolumes.size());
    EXPECT_EQ(CallSystem(L"getNumberOfVolumes", L"", true), std::to_wstring(nCount));
    // Left out of the loop because its bytes cannot be decoded as UTF-8. Its answer is checked in
    // the last table of this test.
    const int nBadLabel = Position(vVolumes, s_strBadLabel);
    for (int i = 0; i < nCount; ++i)
    {
        if (i == nBadLabel)
        {
            continue;
        }
        const std::wstring strName =
            CSysStringHelper::GetSingleton()->FromUTF8(vVolumes[i].strName);
        // The command answers with the name in quotation marks, so the expected text carries them
        // too.
        EXPECT_EQ(Unescaped(CallSystem(L"getVolumeName", std::to_wstring(i))),
                  L"\"" + strName + L"\"");
    }
    const std::wstring strFirst = Unescaped(CallSystem(L"getVolumeName", L"0"));
    // An index outside the list gives an answer with no characters at all, unlike a volume with an
    // empty name, whose answer is a pair of quotation marks. Text without a number counts as index
    // 0.
    struct
    {
        std::wstring strArgs;
        std::wstring strAnswer;
        const char* pszCase;
    } const rows[] = {
        {std::to_wstring(nCount), L"", "one past the end"},
        {L"-1", L"", "negative"},
        {L"99999999999", L"", "past 32 bits"},
        {L"abc", strFirst, "no digits: volume 0"},
        {L"", strFirst, "empty: volume 0"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.pszCase);
        EXPECT_EQ(Unescaped(CallSystem(L"getVolumeName", row.strArgs)), row.strAnswer);
    }
    // Decoded as UTF-8 whatever the locale (the suite runs under "C").
    struct
    {
        const std::string& strMount;
        const wchar_t* pszAnswer;
        const char* pszCase;
    } const names[] = {
        {s_strData, L"\"QOVDATA\"", "ASCII label"},
        {s_strUtf8, L"\"B\u00E4nd-\u03A9\"", "UTF-8 label"},
        {s_strFolder, L"\"\u00DCber vol\"", "UTF-8 folder name with a blank"},
        {s_strBadLabel, L"\"\"", "a label that is not UTF-8 gives an empty name"},
        {s_strShare, L"\"qovshare\"", "network share"},
    };
    for (const auto& name : names)
    {
        SCOPED_TRACE(name.pszCase);
        // Positions are looked up and not assumed, since the machine's own volumes are in the same
        // list.
        const int nPosition = Position(vVolumes, name.strMount);
        ASSERT_GE(nPosition, 0);
        EXPECT_EQ(Unescaped(CallSystem(L"getVolumeName", std::to_wstring(nPosition))),
                  name.pszAnswer);
    }
}

TEST_F(VolumesTest, CommandsReportSpaceByDrive)
{
    const std::vector<CPlatformVolume> vVolumes = List();
    const int nData = Position(vVolumes, s_strData);
    ASSERT_GE(nData, 0);
    ASSERT_LE(nData, 9) << "a drive digit addresses the first ten volumes only";
    const std::wstring strDrive = std::to_wstring(nData);

    // The word struct is needed because a function has the same name.
    struct statvfs info = {};
    ASSERT_EQ(statvfs(s_strData.c_str(), &info), 0);
    // The commands answer in KiB. The product is formed in 64 bits before the shift: 30000 blocks
    // of 1024 bytes are 30720000 bytes, and shifted by 10 that is 30000.
    const std::wstring strTotal =
        std::to_wstring(static_cast<uint64_t>(info.f_blocks) * info.f_frsize >> 10);
    EXPECT_EQ(CallSystem(L"getTotalSpace", strDrive), strTotal);
    // f_bavail leaves out the blocks kept for root, which f_bfree would include.
    EXPECT_EQ(CallSystem(L"getFreeSpace", strDrive),
              std::to_wstring(static_cast<uint64_t>(info.f_bavail) * info.f_frsize >> 10));

    const int nShare = Position(vVolumes, s_strShare);
    ASSERT_GE(nShare, 0);
    ASSERT_LE(nShare, 9);
    // With fewer than ten volumes the count itself is a single digit, so the row for the position
    // past the end tests the range and not the length of the argument.
    ASSERT_LT(vVolumes.size(), 10u) << "the test needs a digit past the last volume";
    for (const wchar_t* pszCommand : {L"getFreeSpace", L"getTotalSpace"})
    {
        SCOPED_TRACE(Narrow(pszCommand));
        // Volume 0 is the machine's root, whose free space others change at any moment (even
        // away and back between two readings): an answer counts as volume 0's when, in one of
        // several tries, it lies between readings of "0" just before and just after it.
        auto LikeFirst = [pszCommand](const std::wstring& strArgs) -> ::testing::AssertionResult
        {
            std::string strLast = "no reading";
            for (int nTry = 0; nTry < 50; ++nTry)
            {
                const std::wstring strBefore = CallSystem(pszCommand, L"0");
                const std::wstring strAnswer = CallSystem(pszCommand, strArgs);
                const std::wstring strAfter = CallSystem(pszCommand, L"0");
                const unsigned long long nBefore = std::stoull(strBefore);
                const unsigned long long nAnswer = std::stoull(strAnswer);
                const unsigned long long nAfter = std::stoull(strAfter);
                // Readings of 500 before and 495 after accept any answer from 495 to 500. A
                // reading of 0 before is not accepted, since 0 is also the answer for a bad drive
                // and would prove nothing.
                if (nBefore != 0 && nAnswer >= std::min(nBefore, nAfter) &&
                    nAnswer <= std::max(nBefore, nAfter))
                {
                    return ::testing::AssertionSuccess();
                }
                strLast = Narrow(strAnswer) + " where volume 0 gives " + Narrow(strBefore) +
                          " then " + Narrow(strAfter);
            }
            return ::testing::AssertionFailure() << strLast;
        };
        EXPECT_TRUE(LikeFirst(L"C")) << "a letter counts as 0";
        // The control case: volume 0 itself has to pass the comparison that the letter passes.
        EXPECT_TRUE(LikeFirst(L"0"));
        struct
        {
            std::wstring strArgs;
            const char* pszCase;
        } const rows[] = {
            {L"10", "two characters"},
            {L"", "empty"},
            {L"-1", "two characters, negative"},
            {std::to_wstring(vVolumes.size()), "a digit past the last volume"},
            {std::to_wstring(nShare), "a share that does not answer"},
        };
        // The argument must be exactly one character. If only the first one counted, "10" would
        // report volume 1 instead of 0.
        for (const auto& row : rows)
        {
            SCOPED_TRACE(row.pszCase);
            EXPECT_EQ(CallSystem(pszCommand, row.strArgs), L"0");
        }
    }
}

TEST_F(VolumesTest, FreeSpaceDropsAfterAWrite)
{
    const std::vector<CPlatformVolume> vVolumes = List();
    const int nData = Position(vVolumes, s_strData);
    ASSERT_GE(nData, 0);
    ASSERT_LE(nData, 9);
    const std::wstring strDrive = std::to_wstring(nData);
    const long long nBefore = std::stoll(CallSystem(L"getFreeSpace", strDrive));
    const std::wstring strTotal = CallSystem(L"getTotalSpace", strDrive);

    const std::string strFile = s_strData + "/four-mib";
    {
        // The inner block closes the stream, which hands the last buffered bytes to the kernel
        // before sync runs.
        std::ofstream file(strFile, std::ios::binary);
        const std::string strMiB(1 << 20, 'x');
        for (int i = 0; i < 4; ++i)
        {
            file << strMiB;
        }
    }
    // Writes the file out, so that its blocks are really allocated when the space is read again.
    ASSERT_TRUE(RunOk("sync '" + strFile + "'"));
    const long long nAfter = std::stoll(CallSystem(L"getFreeSpace", strDrive));
    // The answers are in KiB, so 4 MiB are 4096. Up to 511 KiB more are allowed for what the file
    // system needs itself.
    EXPECT_GE(nBefore - nAfter, 4096) << "4 MiB written";
    EXPECT_LT(nBefore - nAfter, 4096 + 512) << "and little more for metadata";
    EXPECT_EQ(CallSystem(L"getTotalSpace", strDrive), strTotal);
    // The volume is shared by the suite, so the space is given back.
    unlink(strFile.c_str());
}

} // namespace
