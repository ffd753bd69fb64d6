// A notification server for the calm benchmark: it owns org.freedesktop.Notifications on the
// session bus it is given, keeps each notice as a desktop would (a Notify that replaces one on
// screen updates it in place, CloseNotification takes it off) and prints one line per event:
//   SECONDS new|update|close ID URGENCY BODY
// so that the benchmark can count what a user would have seen pop up.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QTextStream>
#include <QVariantMap>

#include <cstdio>

namespace {

class NoticeCounter final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    NoticeCounter() { clock_.start(); }

public slots:
    uint Notify(const QString&, uint replaces, const QString&, const QString&, const QString& body,
                const QStringList&, const QVariantMap& hints, int)
    {
        const int urgency = hints.value(QStringLiteral("urgency"), 1).toInt();
        if (replaces != 0 && onScreen_.contains(replaces)) {
            say("update", replaces, urgency, body);
            return replaces;
        }
        const uint id = ++lastId_;
        onScreen_.insert(id);
        say("new", id, urgency, body);
        return id;
    }
    void CloseNotification(uint id)
    {
        if (onScreen_.remove(id)) {
            say("close", id, 0, {});
            emit NotificationClosed(id, 3);
        }
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }

signals:
    void NotificationClosed(uint id, uint reason);

private:
    void say(const char* what, uint id, int urgency, const QString& body)
    {
        std::printf("%.3f %s %u %d %s\n", double(clock_.elapsed()) / 1000, what, id, urgency,
                    body.toUtf8().constData());
        std::fflush(stdout);
    }

    QElapsedTimer clock_;
    QSet<uint> onScreen_;
    uint lastId_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    NoticeCounter counter;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &counter,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "notice-counter: cannot own org.freedesktop.Notifications\n");
        return 1;
    }
    return app.exec();
}

#include "notice_counter.moc"
