/*
 * Makes a pair of cgroups under one random name, one in each hierarchy of the hybrid layout, and
 * takes them away again. The object owns the folders through that name alone, and an empty name
 * means it owns nothing. Joining needs just the name, so a process without the object can enter.
 * Removal also runs on destruction and succeeds only once the processes inside have gone, as the
 * kernel keeps a busy cgroup.
 */
#include "manager_cgroups.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace quillon::test {
namespace {

struct Hierarchy
{
    const char* root;
    long fileSystem; // the magic number statfs() gives its file system
};
// The named hierarchy systemd tracks its units in, and the unified one beside it.
constexpr Hierarchy Hierarchies[] = {{"/sys/fs/cgroup/systemd", CGROUP_SUPER_MAGIC},
                                     {"/sys/fs/cgroup/unified", CGROUP2_SUPER_MAGIC}};

// A cgroup whose last process has just ended stays busy for a moment.
constexpr int RemoveBoundMs = 10000;
constexpr unsigned long RemoveRetryMs = 50;

QString folderOf(const Hierarchy& hierarchy, const QString& name)
{
    return QLatin1String(hierarchy.root) + QLatin1Char('/') + name;
}

// Everything below `folder` and the folder itself, the deepest first.
QStringList deepestFirst(const QString& folder)
{
    QStringList folders;
    QDirIterator below(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    while (below.hasNext())
        folders << below.next();
    // A subfolder's path has more slashes than its parent's ("/a/b/c" has 3, "/a/b" has 2), so
    // children come first; rmdir() refuses a cgroup that still has children.
    std::sort(folders.begin(), folders.end(), [](const QString& a, const QString& b) {
        return a.count(QLatin1Char('/')) > b.count(QLatin1Char('/'));
    });
    folders << folder;
    return folders;
}

} // namespace

std::optional<ManagerCgroups> ManagerCgroups::make(QString* why)
{
    for (const Hierarchy& hierarchy : Hierarchies) {
        struct statfs info
        {
        };
        // An ordinary folder at this path passes statfs() too, so the file system's type must
        // match as well.
        if (::statfs(hierarchy.root, &info) != 0 ||
            static_cast<long>(info.f_type) != hierarchy.fileSystem) {
            *why = QStringLiteral("%1 is not a cgroup hierarchy of the hybrid layout")
                       .arg(QLatin1String(hierarchy.root));
            return std::nullopt;
        }
    }
    // Other runs on this machine, each in a PID namespace of its own, may have the same pid.
    ManagerCgroups made(QStringLiteral("quillon-test-") +
                        QUuid::createUuid().toString(QUuid::Id128).left(16));
    for (const Hierarchy& hierarchy : Hierarchies) {
        const QString folder = folderOf(hierarchy, made.name_);
        if (::mkdir(QFile::encodeName(folder).constData(), 0755) != 0) {
            *why = QStringLiteral("cannot make the cgroup %1: %2")
                       .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
            return std::nullopt; // `made` removes the one already made
        }
    }
    return made;
}

ManagerCgroups::ManagerCgroups(QString name) : name_(std::move(name)) {}

ManagerCgroups::ManagerCgroups(ManagerCgroups&& other) noexcept : name_(std::move(other.name_))
{
    // make() moves its local object into the result; with the name still set, the local's
    // destructor would remove the cgroups just handed over.
    other.name_.clear();
}

ManagerCgroups::~ManagerCgroups()
{
    remove();
}

QString ManagerCgroups::name() const
{
    return name_;
}

// Returns the folders still there when time ran out, empty when all went.
QStringList ManagerCgroups::remove()
{
    if (name_.isEmpty())
        return {};
    QStringList left;
    // One deadline covers both hierarchies; the second still gets one pass after the first has
    // used it up.
    const QDeadlineTimer bound(RemoveBoundMs);
    for (const Hierarchy& hierarchy : Hierarchies) {
        const QString top = folderOf(hierarchy, name_);
        while (QDir(top).exists()) {
            for (const QString& folder : deepestFirst(top))
                ::rmdir(QFile::encodeName(folder).constData());
            if (!QDir(top).exists() || bound.hasExpired())
                break;
            QThread::msleep(RemoveRetryMs);
        }
        if (QDir(top).exists())
            left << deepestFirst(top);
    }
    // Cleared even when folders are left, so the destructor does not wait a second time.
    name_.clear();
    return left;
}

bool ManagerCgroups::join(const QString& name, QString* why)
{
    for (const Hierarchy& hierarchy : Hierarchies) {
        QFile procs(folderOf(hierarchy, name) + QStringLiteral("/cgroup.procs"));
        const QByteArray self = QByteArray::number(::getpid());
        // QFile buffers the write, so a refusal by the kernel shows only at flush().
        if (!procs.open(QIODevice::WriteOnly) || procs.write(self) != self.size() ||
            !procs.flush()) {
            *why = QStringLiteral("cannot enter %1: %2").arg(procs.fileName(), procs.errorString());
            return false;
        }
    }
    return true;
}

} // namespace quillon::test
