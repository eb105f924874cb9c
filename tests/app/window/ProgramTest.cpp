// The program QuenmarScan itself, started as the system starts a program:
// in a process of its own with the default signal dispositions, from a
// bundle of its own (its folder is its application folder) with the
// libraries it loads, on the offscreen platform and the simulated scanner.
//
// Under a file-size limit (ulimit -f) that its start-up goes past (its log,
// here) a write past the limit raises SIGXFSZ, which ends a program that
// does not ignore it.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The log that the start-up writes outgrows this long before the window is up.
constexpr rlim_t kFileSizeLimit = 512;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        const QDir dir(root.path());
        ASSERT_TRUE(dir.mkpath(QStringLiteral("QuenmarScan.app/Contents/MacOS")));
        ASSERT_TRUE(dir.mkpath(QStringLiteral("QuenmarScan.app/Contents/Resources")));
        ASSERT_TRUE(dir.mkpath(QStringLiteral("home")));
        appFolder = dir.absoluteFilePath(QStringLiteral("QuenmarScan.app/Contents/MacOS"));
        const QString resources = dir.absoluteFilePath(QStringLiteral("QuenmarScan.app/Contents/Resources"));
        // A copy: the program finds its folder through its own file.
        program = QDir(appFolder).absoluteFilePath(QStringLiteral("QuenmarScan"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QM_PROGRAM_PATH), program));
        for (const char* library : {QMUSBDRV_LIBRARY_PATH, QM_IMGREFINE_LIBRARY, QM_BUNDLED_ENVIRONMENT_LIBRARY}) {
            const QString source = QString::fromUtf8(library);
            ASSERT_TRUE(QFile::copy(source, QDir(resources).absoluteFilePath(QFileInfo(source).fileName())))
                << library;
        }
    }

    // Starts the program with the file-size limit and the default
    // disposition of every signal it could inherit ignored.
    pid_t startLimited()
    {
        const auto replaced = [](const std::string& variable) {
            for (const char* name : {"QT_QPA_PLATFORM=", "QM_SIMULATED_SCANNER=", "HOME=", "DEBUGLEVEL="}) {
                if (variable.rfind(name, 0) == 0)
                    return true;
            }
            return false;
        };
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!replaced(*entry))
                environment.emplace_back(*entry);
        }
        environment.push_back("QT_QPA_PLATFORM=offscreen");
        environment.push_back("QM_SIMULATED_SCANNER=default");
        environment.push_back("HOME=" + QDir(root.path()).absoluteFilePath(QStringLiteral("home")).toStdString());
        std::vector<char*> envp;
        for (std::string& variable : environment)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        const QByteArray path = QFile::encodeName(program);
        char* argv[] = {const_cast<char*>(path.constData()), nullptr};

        const pid_t child = ::fork();
        if (child == 0) {
            // Only calls that are safe between fork and exec.
            struct sigaction byDefault {};
            byDefault.sa_handler = SIG_DFL;
            ::sigaction(SIGXFSZ, &byDefault, nullptr);
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = kFileSizeLimit;
            if (::setrlimit(RLIMIT_FSIZE, &limit) == 0)
                ::execve(argv[0], argv, envp.data());
            ::_exit(127);
        }
        return child;
    }

    qint64 logSize() const { return QFileInfo(QDir(appFolder).absoluteFilePath(QStringLiteral("scanlog.txt"))).size(); }

    QTemporaryDir root;
    QString appFolder;
    QString program;
};

std::string describe(int status)
{
    if (WIFEXITED(status))
        return "exited with " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("ended by the signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

TEST_F(ProgramTest, AFileSizeLimitThatItsStartGoesPastDoesNotEndIt)
{
    {
        QFile settings(QDir(appFolder).absoluteFilePath(QStringLiteral("qmscan.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write("[Data]\nDebugLevel=1\n");
    }
    const pid_t child = startLimited();
    ASSERT_GT(child, 0);
    // A write that reaches the limit is followed at once by the next one,
    // past it: the log at the limit has met the limit.
    int status = 0;
    pid_t ended = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (ended == 0 && logSize() < static_cast<qint64>(kFileSizeLimit)
           && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = ::waitpid(child, &status, WNOHANG);
    }
    EXPECT_EQ(logSize(), static_cast<qint64>(kFileSizeLimit)) << "the start wrote no log up to the limit";
    for (int wait = 0; wait < 40 && ended == 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ended = ::waitpid(child, &status, WNOHANG);
    }
    EXPECT_EQ(ended, 0) << "the program " << describe(status);
    if (ended == 0) {
        ::kill(child, SIGTERM);
        ::waitpid(child, &status, 0);
    }
}

} // namespace
