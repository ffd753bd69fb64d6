#pragma once
// The cgroups a private systemd user manager runs in: one of its own in each hierarchy of the
// hybrid layout (/sys/fs/cgroup/systemd, the named v1 hierarchy, and /sys/fs/cgroup/unified, the
// cgroup2 one). The manager makes its slices and scopes below them. They live on the machine's
// own cgroup file systems, beside other people's: each pair has a name no other run takes, and
// whoever makes one removes it with everything the manager made below it.

#include <QString>
#include <QStringList>

#include <optional>

namespace quillon::test {

class ManagerCgroups final
{
public:
    // Makes the pair; nothing when this machine's cgroups are not of the hybrid layout or cannot
    // be written, and then `why` says which.
    static std::optional<ManagerCgroups> make(QString* why);
    ManagerCgroups(ManagerCgroups&& other) noexcept;
    ManagerCgroups& operator=(ManagerCgroups&&) = delete;
    // Removes what is left, as remove() does.
    ~ManagerCgroups();

    // The name of both cgroups under their hierarchy's root.
    QString name() const;
    // Removes both cgroups and everything below them, deepest first, waiting (a short bound)
    // for the kernel to let go of cgroups whose last process has just ended. The folders it
    // could not remove.
    QStringList remove();

    // From inside: puts the calling process into the pair named `name`. Whether it could.
    static bool join(const QString& name, QString* why);

private:
    explicit ManagerCgroups(QString name);

    QString name_;
};

} // namespace quillon::test
