// Starting the bot on Linux (bot_spawn.h): fork and exec, with the child's failure sent back
// through a close-on-exec pipe.
#include "platform/bot_spawn.h"

#include "base/log_categories.h"

#include "platform/descriptors_posix.h"
#include "platform/launch_hold_linux.h"
#include "platform/output_pipe.h"
#include "platform/system_error_posix.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace quillon {
namespace {

// Where the child failed, sent with errno through the close-on-exec pipe: the pipe closes
// without a word when exec succeeds.
enum class Step : int { ParentGone = 1, Folder, Descriptors, Exec };

struct ChildFailure
{
    Step step;
    int error;
};

QString describeFailure(const ChildFailure& failure, const SpawnRequest& request)
{
    switch (failure.step) {
    case Step::Folder:
        return QStringLiteral("Cannot enter the folder %1: %2")
            .arg(request.workingDirectory, systemErrorText(failure.error));
    case Step::Exec:
        // The common reasons in our own words, as a user would say them.
        if (failure.error == ENOENT)
            return QStringLiteral("The file does not exist.");
        if (QFileInfo(request.program).isDir())
            return QStringLiteral("It is a folder, not a program.");
        if (failure.error == EACCES)
            return QStringLiteral("The file is not executable.");
        if (failure.error == ENOEXEC)
            return QStringLiteral("The file is not a program this system can run.");
        return systemErrorText(failure.error);
    case Step::ParentGone:
    case Step::Descriptors:
        break;
    }
    return systemErrorText(failure.error);
}

// The output file, created or emptied without following a link and without waiting on a FIFO
// someone put in its place; only a regular file or a device (the null device) will do. The
// user's alone: it holds what the bot says. The panel writes it (bot_output_drain.h).
bool prepareOutput(const QString& path, QString* error)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(),
               O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, systemErrorText(errno));
        return false;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISCHR(info.st_mode))) {
        ::close(fd);
        *error = QStringLiteral("Cannot write %1: it is not a regular file.").arg(path);
        return false;
    }
    if (S_ISREG(info.st_mode) && (info.st_mode & 07777) != 0600)
        ::fchmod(fd, 0600); // made before, or under an odd umask
    ::close(fd);
    return true;
}

// What a child's report says once exec has happened or failed: empty when it runs its program.
std::optional<ChildFailure> readReport(int report)
{
    ChildFailure failure{};
    ssize_t got = 0;
    do
        got = ::read(report, &failure, sizeof failure);
    while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof failure))
        return failure;
    return std::nullopt;
}

// A child let go after the spawn has returned: its report is read when it comes, through the
// event loop, and a failure logged; the bot's end (exit code 127) is the tree's to tell.
void readReportLater(int report, const QString& program, const QString& folder)
{
    auto* notifier = new QSocketNotifier(report, QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [=] {
        notifier->setEnabled(false);
        if (const std::optional<ChildFailure> failure = readReport(report)) {
            SpawnRequest request;
            request.program = program;
            request.workingDirectory = folder;
            qCWarning(lcProcess).noquote() << "the bot could not be started:" << program
                                           << describeFailure(*failure, request);
        }
        ::close(report);
        notifier->deleteLater();
    });
}

// The child held before its exec, until `letGo` (SpawnRequest::whileHeld) is called; dropped
// uncalled, its hold closes and the child ends without running its program.
struct HeldChild
{
    HeldChild(const LaunchHold& held, int reportEnd, QString programPath, QString workingFolder)
        : hold(held), report(reportEnd), program(std::move(programPath)),
          folder(std::move(workingFolder))
    {
    }
    ~HeldChild()
    {
        hold.close();
        if (report >= 0)
            ::close(report);
    }
    HeldChild(const HeldChild&) = delete;
    HeldChild& operator=(const HeldChild&) = delete;

    void letGo()
    {
        if (released)
            return;
        released = true;
        hold.letGo();
        if (spawnReturned && report >= 0) {
            readReportLater(report, program, folder);
            report = -1;
        }
    }

    LaunchHold hold;
    int report; // the read end of the child's report, while this holds it
    QString program;
    QString folder;
    bool released = false;
    bool spawnReturned = false;
};

[[noreturn]] void failInChild(int pipe, Step step)
{
    const ChildFailure failure{step, errno};
    [[maybe_unused]] const ssize_t sent = ::write(pipe, &failure, sizeof failure);
    ::_exit(127);
}

// Everything past fork in the child: async-signal-safe calls only, on memory prepared before.
[[noreturn]] void becomeTheProgram(pid_t parent, int report, int output, int input,
                                   const char* program, const char* folder, char* const* argv,
                                   char* const* envp, int highestFd, const LaunchHold& hold)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        failInChild(report, Step::ParentGone);
    // The panel may have died before the line above: then nobody would ever send the signal.
    if (::getppid() != parent)
        ::_exit(127);
    // Held until the panel has put it where it belongs (a scope of the user manager).
    if (!hold.waitInChild())
        failInChild(report, Step::ParentGone);
    ::setpgid(0, 0);

    // The panel's signal handlers are gone with exec, but a blocked or ignored signal would stay
    // so in the bot: it would never hear the SIGTERM of a stop.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault
    {
    };
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            ::sigaction(signal, &byDefault, nullptr);
    }

    if (::dup2(input, 0) < 0 || ::dup2(output, 1) < 0 || ::dup2(output, 2) < 0)
        failInChild(report, Step::Descriptors);
    if (::chdir(folder) != 0)
        failInChild(report, Step::Folder);
    // Nothing else of the panel's (its lock, its sockets) may live on in the bot.
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd <= highestFd; ++fd)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::execve(program, argv, envp);
    failInChild(report, Step::Exec);
}

} // namespace

Spawned spawnBot(const SpawnRequest& request)
{
    QString error;
    if (!prepareOutput(request.outputFile, &error))
        return {0, error};
    if (!request.output || !request.output->valid())
        return {0, systemErrorText(request.output ? request.output->error() : EINVAL)};
    const int output = request.output->writeEnd();
    const int input = aboveStandardStreams(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    int report[2] = {-1, -1};
    if (input < 0 || ::pipe2(report, O_CLOEXEC) != 0) {
        error = systemErrorText(errno);
        if (input >= 0)
            ::close(input);
        return {0, error};
    }
    // The usual reasons exec would fail, told now: the child may run its program only after
    // spawnBot has returned (held for the user manager), when its failure can no longer be.
    const QByteArray programPath = QFile::encodeName(request.program);
    if (QFileInfo(request.program).isAbsolute() && ::access(programPath.constData(), X_OK) != 0) {
        const ChildFailure unusable{Step::Exec, errno};
        for (const int fd : {input, report[0], report[1]})
            ::close(fd);
        return {0, describeFailure(unusable, request)};
    }
    LaunchHold hold;
    if (!hold.open()) {
        error = systemErrorText(errno);
        for (const int fd : {input, report[0], report[1]})
            ::close(fd);
        return {0, error};
    }

    // Everything the child needs, made before the fork: it may not allocate.
    std::string program = QFile::encodeName(request.program).toStdString();
    const std::string folder = QFile::encodeName(request.workingDirectory).toStdString();
    std::vector<char*> argv{program.data(), nullptr};
    std::string extra = request.extraEnvironment.toStdString();
    const std::string extraName = extra.substr(0, extra.find('=') + 1);
    std::vector<char*> envp;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (extraName.empty() || std::strncmp(*entry, extraName.c_str(), extraName.size()) != 0)
            envp.push_back(*entry);
    }
    if (!extra.empty())
        envp.push_back(extra.data());
    envp.push_back(nullptr);
    rlimit files{};
    const int highestFd = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                              ? static_cast<int>(std::min<rlim_t>(files.rlim_cur, 65536))
                              : 65536;
    const pid_t parent = ::getpid();

    const pid_t child = ::fork();
    if (child == 0)
        becomeTheProgram(parent, report[1], output, input, program.c_str(), folder.c_str(),
                         argv.data(), envp.data(), highestFd, hold);
    const int forkError = errno;
    hold.forked();
    ::close(report[1]);
    ::close(input);
    if (child < 0) {
        hold.close();
        ::close(report[0]);
        return {0, systemErrorText(forkError)};
    }

    auto held = std::make_shared<HeldChild>(hold, report[0], request.program,
                                            request.workingDirectory);
    if (request.whileHeld)
        request.whileHeld(child, [held] { held->letGo(); });
    else
        held->letGo();
    if (!held->released) {
        // Let go later, from the event loop: the bot counts as started from now.
        held->spawnReturned = true;
        return {child, {}};
    }

    // Returns at once when exec succeeds (the pipe closes with it) or the child reports.
    const std::optional<ChildFailure> failure = readReport(held->report);
    if (failure) {
        // The child has _exit()ed or is about to: reap it, so it leaves no zombie.
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return {0, describeFailure(*failure, request)};
    }
    return {child, {}};
}

} // namespace quillon
