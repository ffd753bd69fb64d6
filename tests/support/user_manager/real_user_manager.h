#pragma once
// A real systemd user manager (`systemd --user`) of the test's own, the one a desktop session
// runs, started inside the private PID, network and mount namespaces a case runs in
// (private_namespace_run.h): /run is a tmpfs of the namespace's that says systemd runs, the
// manager works in cgroups of its own (manager_cgroups.h), and its session bus is the socket in
// the test's runtime folder, where the panel finds it by itself. Its home and configuration are
// throwaway folders, never the user's.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quillon::test {

struct UserManagerOptions
{
    // The session bus refuses the panel's StartTransientUnit, as a locked-down desktop's would:
    // the call the panel makes a scope with comes back with an error.
    bool busRefusesScopes = false;
};

class RealUserManager final
{
public:
    // Brings the manager up in the cgroups named `cgroups` and waits (a bound no healthy start
    // comes near) until it runs and holds its name on the session bus. Only inside a mount
    // namespace other than `outsideMountNamespace`: it mounts over /run.
    RealUserManager(const QString& cgroups, const QString& outsideMountNamespace,
                    const UserManagerOptions& options);
    // Ends the manager; what it started ends with the namespace.
    ~RealUserManager();

    // What this machine lacks to run one (systemd, systemctl), or nothing.
    static QString whyNotInstalled();

    // Whether it came up; if not, whyNot() says why, with the manager's own log.
    bool running() const { return whyNot_.isEmpty(); }
    QString whyNot() const { return whyNot_; }
    qint64 pid() const;

    // SIGSTOP: the manager holds its connection and answers nothing. thaw() lets it go on.
    void freeze();
    void thaw();

    // What the manager itself says of `unit`, as `systemctl --user is-active` prints it
    // ("active", "inactive", ...). Not while frozen.
    QString activeState(const QString& unit) const;
    // The loaded units that match `pattern`, as `systemctl --user list-units` lists them.
    QStringList unitsMatching(const QString& pattern) const;

private:
    bool prepareRun();
    bool writeBusRefusal();
    bool start();
    bool waitUntilOnTheBus();
    QString systemctl(const QStringList& arguments) const;

    UserManagerOptions options_;
    QTemporaryDir home_;
    QProcess manager_;
    QString whyNot_;
};

} // namespace quillon::test
