// Command lines: what is refused, and what help says. Nothing here makes a connection.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tests/support/tempdir.h"
#include "tests/tool/childprocess.h"
#include "tests/tool/label.h"

using namespace TestSupport;
using namespace ToolTest;

namespace {

constexpr const char* kCommands[] = {"ls", "get", "put", "rm", "mkdir", "rmdir", "exists"};

// There is a server on no port 1; a command line that is not refused ends with exit code 1.
const std::string kUrl = "ftp://bob@127.0.0.1:1/x";

struct SBad {
    Arguments arguments;
    std::string strInMessage;
};

void PrintTo(const SBad& row, std::ostream* pStream) {
    for (const std::string& strArgument : row.arguments)
        *pStream << Label(strArgument) << '_';
    if (row.arguments.empty()) *pStream << "nothing";
}

class BadCommandLine : public testing::TestWithParam<SBad> {};

TEST_P(BadCommandLine, EndsWithExitCode2AndSaysWhy) {
    const SRun run = RunTool(GetParam().arguments, {{{"QELFTP_PASSWORD", "x"}}, "", "", ""});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_EQ(run.strOut, "");
    EXPECT_EQ(run.strErr.find("qelftp: "), 0U) << run.strErr;
    EXPECT_NE(run.strErr.find(GetParam().strInMessage), std::string::npos) << run.strErr;
    EXPECT_NE(run.strErr.find("\nTry 'qelftp "), std::string::npos) << run.strErr;
    EXPECT_EQ(run.strErr.find("s3cret"), std::string::npos) << run.strErr;
}

const SBad kBad[] = {
    {{}, "a command is needed: ls, get, put, mirror, rm, mkdir, rmdir, exists"},
    {{"frob", kUrl}, "there is no command \"frob\"; there are: ls, get, put"},
    {{"LS", kUrl}, "there is no command \"LS\""},
    {{"fr\x1bob"}, "there is no command \"fr\\x1bob\""},
    {{kUrl}, "there is no command"},
    {{"ftp://bob:s3cret@h/"}, "there is no command"},
    {{"--frob", "ls", kUrl}, "there is no option \"--frob\""},
    {{"--frob", kUrl}, "there is no option \"--frob\""},
    {{"ls"}, "expected: qelftp ls URL"},
    {{"ls", kUrl, kUrl}, "expected: qelftp ls URL"},
    {{"get"}, "expected: qelftp get URL... [LOCAL]"},
    {{"put"}, "expected: qelftp put LOCAL... URL"},
    {{"put", kUrl}, "expected: qelftp put LOCAL... URL"},
    {{"mirror", kUrl}, "expected: qelftp mirror SOURCE TARGET"},
    {{"mirror", kUrl, kUrl}, "one of SOURCE and TARGET must be a URL"},
    {{"mirror", "a", "b"}, "one of SOURCE and TARGET must be a URL"},
    {{"get", "-c", kUrl}, "ftp:// cannot add to a half file"},
    {{"put", "-c", "a", kUrl}, "ftp:// cannot add to a half file"},
    {{"mirror", "-c", "a", kUrl}, "ftp:// cannot add to a half file"},
    {{"get", "--jobs", "0", kUrl}, "--jobs"},
    {{"get", "--jobs", "65", kUrl}, "--jobs"},
    {{"get", "--retries", "x", kUrl}, "--retries"},
    {{"ls", "--jobs", "2", kUrl}, "there is no option \"--jobs\""},
    {{"put", "--delete", "a", kUrl}, "there is no option \"--delete\""},
    {{"rm"}, "expected: qelftp rm URL"},
    {{"rm", kUrl, kUrl}, "expected: qelftp rm URL"},
    {{"mkdir"}, "expected: qelftp mkdir URL"},
    {{"rmdir", "--"}, "expected: qelftp rmdir URL"},
    {{"exists", "--", kUrl, kUrl}, "expected: qelftp exists URL"},
    {{"ls", "--frob", kUrl}, "there is no option \"--frob\""},
    {{"ls", "-x", "ftp://bob:s3cret@h/"}, "there is no option \"-x\""},
    {{"ls", "--password", "s3cret", kUrl}, "there is no option \"--password\""},
    {{"ls", "--password=s3cret", kUrl}, "there is no option \"--password\""},
    {{"ls", "-ps3cret", kUrl}, "there is no option \"-p\""},
    {{"--password=s3cret"}, "there is no option \"--password\""},
    // URLs
    {{"ls", "example.org"}, "a URL is expected: ftp://user@host:port/path"},
    {{"ls", "gopher://h/x"}, "gopher:// are not supported; these are: ftp://"},
    {{"ls", "ftp://bob:s3cret@h/x"}, "QELFTP_PASSWORD"},
    {{"get", kUrl, "ftp://bob:s3cret@127.0.0.1:1/y", "/tmp"}, "QELFTP_PASSWORD"},
    {{"put", "/dev/null", "ftp://bob:s3cret@h/x"}, "QELFTP_PASSWORD"},
    {{"ls", "ftp://h:70000/"}, "from 1 to 65535"},
    {{"ls", "ftp://h/a%0d%0aDELE x"}, "may not hold a line end"},
    {{"rm", "ftp://h/a%00"}, "may not hold a line end or a zero byte"},
    {{"rm", "ftp://bob%0a@h/a"}, "may not hold a line end"},
    // what the commands need of them
    {{"rm", "ftp://h/"}, "the URL must have a path"},
    {{"mkdir", "ftp://h"}, "the URL must have a path"},
    {{"rmdir", "ftp://h/"}, "the URL must have a path"},
    {{"rmdir", "ftp://h/a/.."}, "the URL must have a path"},
    {{"get", "ftp://h/dir/"}, "/dir is a directory"},
    {{"get", "ftp://a@h/x", "ftp://b@h/y", "/tmp"}, "same user, host and port"},
    {{"get", "x", "y"}, "a URL is expected"},
    {{"get", "ftp://h/a/x", "ftp://h/b/x", "/tmp"}, "would become the same /tmp/x"},
    {{"put", "x", "y"}, "a URL is expected"},
    {{"put", "ftp://h/x", "y"}, "a URL is expected"},
    {{"put", "a/x", "b/x", "ftp://h/"}, "would become the same /x"},
    // numbers
    {{"ls", "--connect-timeout", "65536", kUrl}, "--connect-timeout"},
    {{"ls", "--connect-timeout", "-1", kUrl}, "--connect-timeout"},
    {{"ls", "--connect-retries", "x", kUrl}, "--connect-retries"},
    {{"ls", "--connect-retries", "", kUrl}, "--connect-retries"},
    {{"ls", "--connect-retry-timeout", "1.5", kUrl}, "--connect-retry-timeout"},
    {{"ls", "--connect-retry-timeout", "65536", kUrl}, "--connect-retry-timeout"},
    {{"ls", kUrl, "--connect-timeout"}, "--connect-timeout"},
};
INSTANTIATE_TEST_SUITE_P(CommandLine, BadCommandLine, testing::ValuesIn(kBad));

TEST(CommandLine, APasswordInTheEnvironmentThatNoCommandCanHoldIsRefused) {
    const SRun run = RunTool({"ls", kUrl}, {{{"QELFTP_PASSWORD", "a\r\nDELE x"}}, "", "", ""});
    EXPECT_EQ(run.nExit, 2);
    EXPECT_NE(run.strErr.find("the password may not hold a line end"), std::string::npos)
        << run.strErr;
}

TEST(CommandLine, OptionsStandBeforeOrAfterTheCommand) {
    for (const Arguments& arguments : {
             Arguments{"--connect-timeout", "0", "--connect-retries", "0", "ls", kUrl},
             Arguments{"ls", "--connect-timeout=0", "--connect-retries=0", kUrl},
             Arguments{"ls", kUrl, "--connect-retries", "0", "--connect-timeout", "0"},
             Arguments{"--connect-timeout", "0", "ls", "--connect-retries", "0", "--", kUrl},
         }) {
        const SRun run = RunTool(arguments, {{{"QELFTP_PASSWORD", "x"}}, "", "", ""});
        EXPECT_EQ(run.nExit, 1) << testing::PrintToString(arguments);
        EXPECT_NE(run.strErr.find("login 127.0.0.1:1: "), std::string::npos) << run.strErr;
    }
}

TEST(CommandLine, AfterTwoDashesNothingIsAnOption) {
    const std::string strTold =
        "qelftp: put none: No such file or directory\n"
        "qelftp: put --help: No such file or directory\n";
    const SSurroundings root{{}, "/", "", ""};
    EXPECT_EQ(RunTool({"put", "none", "--", "--help", kUrl}, root).strErr, strTold);
    EXPECT_EQ(RunTool({"put", "--", "none", "--help", kUrl}, root).strErr, strTold);
    EXPECT_EQ(RunTool({"put", "--", "--", kUrl}, root).strErr,
              "qelftp: put --: No such file or directory\n");
}

TEST(CommandLine, ANameInBracketsIsNoList) {
    EXPECT_EQ(RunTool({"put", "[none,no]", kUrl}, {{}, "/", "", ""}).strErr,
              "qelftp: put ./[none,no]: No such file or directory\n");
}

TEST(CommandLine, HelpOfTheProgramNamesCommandsOptionsAndEnvironment) {
    const SRun run = RunTool({"--help"});
    EXPECT_EQ(run.nExit, 0);
    EXPECT_EQ(run.strErr, "");
    for (const char* pszCommand : kCommands) {
        EXPECT_NE(run.strOut.find(std::string("\n  ") + pszCommand + " "), std::string::npos)
            << run.strOut;
    }
    for (const char* pszText :
         {"Usage: qelftp ", "--connect-timeout", "--connect-retries", "--connect-retry-timeout",
          "--version", "QELFTP_PASSWORD", "QEL_LOG_LEVEL", "Exit code: 0", "ftp://"}) {
        EXPECT_NE(run.strOut.find(pszText), std::string::npos) << pszText << "\n" << run.strOut;
    }
    EXPECT_EQ(RunTool({"-h"}).strOut, run.strOut);
}

TEST(CommandLine, HelpOfEachCommandHasUsageOptionsAndExamples) {
    for (const std::string strCommand : kCommands) {
        const SRun run = RunTool({strCommand, "--help"});
        EXPECT_EQ(run.nExit, 0);
        EXPECT_EQ(run.strErr, "");
        EXPECT_EQ(run.strOut.find("qelftp " + strCommand + ": "), 0U) << run.strOut;
        for (const std::string& strText :
             {"\nUsage: qelftp " + strCommand + " [OPTIONS] ",
              std::string("--connect-timeout N (5)"), std::string("--connect-retries N (2)"),
              std::string("--connect-retry-timeout N (2)"),
              "\nExamples:\n  qelftp " + strCommand + " "}) {
            EXPECT_NE(run.strOut.find(strText), std::string::npos) << strText << "\n" << run.strOut;
        }
    }
}

TEST(CommandLine, Version) {
    const SRun run = RunTool({"--version"});
    EXPECT_EQ(run.nExit, 0);
    EXPECT_EQ(run.strOut, "qelftp " QELFTP_TEST_VERSION "\n");
    EXPECT_EQ(run.strErr, "");
}

}  // namespace
