// Parts of sftp:// that need no server: messages, key files, the growing local file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/sftpwrapper.h"
#include "tests/support/tempdir.h"
#include "tools/failure.h"
#include "tools/partfile.h"
#include "tools/sftpfailure.h"
#include "tools/sshkeyfile.h"
#include "tools/url.h"

using namespace qelftp;
using namespace TestSupport;
namespace fs = std::filesystem;

namespace {

TEST(SftpFailure, NamesOperationPathMeaningAndNumberAndAdvisesWhereItCan) {
    struct SRow {
        const char* pszOperation;
        int nCode;
        const char* pszDetail;
        const char* pszExpected;
        bool bLasting;
    };
    for (const SRow& row : {
             SRow{"get", SFTP_ERR_NO_SUCH_PATH, "stat x: no such file",
                  "get /x: no such file or directory (SFTP error 12)", true},
             SRow{"put", SFTP_ERR_NO_SUCH_PATH, "",
                  "put /x: no such file or directory (SFTP error 12); check that the directory "
                  "exists (qelftp mkdir makes it)",
                  true},
             SRow{"rm", SFTP_ERR_PERMISSION, "remove x: permission denied",
                  "rm /x: permission denied (SFTP error 13)", true},
             SRow{"login", SFTP_ERR_AUTH, "the server refuses to let bob in",
                  "login /x: login refused (SFTP error 7); check the user name and "
                  "QELFTP_PASSWORD, or the key of --identity",
                  true},
             SRow{"login", SFTP_ERR_CONNECT, "no connection to h port 22: Connection refused",
                  "login /x: connection could not be made: no connection to h port 22: Connection "
                  "refused (SFTP error 5); check host and port, that an SSH server runs there, and "
                  "firewalls between",
                  false},
             SRow{"rm", SFTP_ERR_REMOTE, "remove x: the server says \"Failure\" (status 4)",
                  "rm /x: the server refuses: remove x: the server says \"Failure\" (status 4) "
                  "(SFTP error 15); check that it is a file; qelftp rmdir removes directories",
                  false},
             SRow{"get", SFTP_ERR_LOST, "the connection is lost: Socket error",
                  "get /x: connection lost (SFTP error 10)", false},
             SRow{"get", 99, "", "get /x: unknown error (SFTP error 99)", false},
             SRow{"get", 99, "huh", "get /x: unknown error: huh (SFTP error 99)", false},
         }) {
        const SFailure failure = SftpFailure(row.pszOperation, "/x", row.nCode, row.pszDetail);
        EXPECT_EQ(FailureText(failure), row.pszExpected);
        EXPECT_EQ(failure.bLasting, row.bLasting) << row.pszExpected;
    }
    EXPECT_EQ(FailureText(SftpFailure("rm", "/\x1b[2J", SFTP_ERR_PERMISSION, "")),
              "rm /\\x1b[2J: permission denied (SFTP error 13)");
}

// OpenSSH's form: base64 of "openssh-key-v1", a zero byte, and the name of the cipher.
TEST(KeyFile, SaysWhetherItNeedsAPassphrase) {
    const std::string strOpenSsh = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    struct SRow {
        std::string strText;
        bool bEncrypted;
    };
    for (const SRow& row : {
             SRow{strOpenSsh + "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQAAAAA\n", false},
             SRow{strOpenSsh + "b3BlbnNzaC1rZXktdjEA\nAAAABG5vbmUAAAAEbm9uZQAAAAA\n", false},
             SRow{strOpenSsh + "b3BlbnNzaC1rZXktdjEAAAAACmFlczI1Ni1jdHIAAAAGYmNyeXB0\n", true},
             SRow{strOpenSsh, false},
             SRow{"-----BEGIN RSA PRIVATE KEY-----\nMIIE\n", false},
             SRow{"-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: x\n", true},
             SRow{"-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIE\n", true},
             SRow{"-----BEGIN PRIVATE KEY-----\nMIIE\n", false},
             SRow{"", false},
         }) {
        EXPECT_EQ(IsEncryptedKey(row.strText), row.bEncrypted) << row.strText;
    }
    EXPECT_THROW(NeedsPassphrase("/nonexistent/key"), COperationError);
    EXPECT_THROW(NeedsPassphrase("/"), COperationError);
}

TEST(SftpUrl, HasItsOwnPortAndUser) {
    const SUrl bare = ParseUrl("sftp://h/a/b");
    EXPECT_EQ(bare.usPort, 22U);
    const passwd* const pUser = ::getpwuid(::getuid());
    ASSERT_NE(pUser, nullptr);
    EXPECT_EQ(bare.strUser, pUser->pw_name);
    EXPECT_EQ(bare.strPath, "/a/b");
    const SUrl full = ParseUrl("SFTP://bob@h:2222/");
    EXPECT_EQ(full.strScheme, "sftp");
    EXPECT_EQ(full.usPort, 2222U);
    EXPECT_EQ(full.strUser, "bob");
    EXPECT_THROW(ParseUrl("sftp://bob:pw@h/"), CUsageError);
}

class PartFile : public testing::Test {
protected:
    static unsigned int ModeOf(const std::string& strPath) {
        struct stat info = {};
        EXPECT_EQ(::stat(strPath.c_str(), &info), 0) << strPath;
        return info.st_mode & 07777U;
    }

    TempDir m_temp;
    std::string m_strTarget = m_temp.File("f");
    std::string m_strPart = m_temp.File("f.part");
};

TEST_F(PartFile, LeavesTheTargetAloneUntilItIsKept) {
    WriteFile(m_strTarget, "old");
    {
        CPartFile part(m_strTarget);
        ASSERT_TRUE(part.Open(0));
        ASSERT_TRUE(part.Write("new", 3));
    }
    EXPECT_EQ(ReadFile(m_strTarget), "old");
    EXPECT_EQ(ReadFile(m_strPart), "new");
    CPartFile part(m_strTarget);
    EXPECT_EQ(part.Left(), 3U);
    ASSERT_TRUE(part.Open(2));
    ASSERT_TRUE(part.Write("ver", 3));
    ASSERT_TRUE(part.Keep());
    EXPECT_EQ(ReadFile(m_strTarget), "never");
    EXPECT_FALSE(fs::exists(m_strPart));
}

TEST_F(PartFile, HasTheTargetsPermissionsFromTheStart) {
    WriteFile(m_strTarget, "old");
    for (const unsigned int uMode : {0600U, 0640U, 0400U}) {
        ASSERT_EQ(::chmod(m_strTarget.c_str(), uMode), 0);
        CPartFile part(m_strTarget);
        ASSERT_TRUE(part.Open(0));
        EXPECT_EQ(ModeOf(m_strPart) & 0077U & ~uMode, 0U);
        ASSERT_TRUE(part.Keep());
        EXPECT_EQ(ModeOf(m_strTarget), uMode);
    }
}

TEST_F(PartFile, FollowsALinkToTheTargetButNotOneInThePlaceOfThePart) {
    WriteFile(m_temp.File("real"), "old");
    fs::create_symlink("real", m_strTarget);
    WriteFile(m_temp.File("victim"), "victim");
    fs::create_symlink("victim", m_temp.File("real.part"));
    CPartFile part(m_strTarget);
    EXPECT_EQ(part.Left(), 0U);
    ASSERT_TRUE(part.Open(0));
    ASSERT_TRUE(part.Write("new", 3));
    ASSERT_TRUE(part.Keep());
    EXPECT_TRUE(fs::is_symlink(m_strTarget));
    EXPECT_EQ(ReadFile(m_temp.File("real")), "new");
    EXPECT_EQ(ReadFile(m_temp.File("victim")), "victim");
}

TEST_F(PartFile, WritesToWhatIsNoRegularFile) {
    CPartFile null("/dev/null");
    EXPECT_EQ(null.Path(), "/dev/null");
    ASSERT_TRUE(null.Open(0));
    EXPECT_TRUE(null.Write("x", 1));
    EXPECT_TRUE(null.Keep());

    ASSERT_EQ(::mkfifo(m_strTarget.c_str(), 0600), 0);
    std::string strRead;
    std::thread reader([&] { strRead = ReadFile(m_strTarget); });
    CPartFile pipe(m_strTarget);
    EXPECT_EQ(pipe.Left(), 0U);
    ASSERT_TRUE(pipe.Open(0));
    EXPECT_TRUE(pipe.Write("abc", 3));
    EXPECT_TRUE(pipe.Keep());
    reader.join();
    EXPECT_EQ(strRead, "abc");

    CPartFile full("/dev/full");
    ASSERT_TRUE(full.Open(0));
    EXPECT_FALSE(full.Write("x", 1));
    EXPECT_EQ(errno, ENOSPC);
}

TEST_F(PartFile, TellsWhyItCannotBeMade) {
    CPartFile part("/nonexistent/f");
    EXPECT_FALSE(part.Open(0));
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
