// What the KDE Plasma scenario asks of KWin over the session bus, where a shell command cannot:
//   e2e_kwin_tool screenshot FILE.png   the whole workspace through org.kde.KWin.ScreenShot2,
//                                       which writes the pixels into a pipe it is handed
//   e2e_kwin_tool eval EXPRESSION       runs EXPRESSION in a KWin script (the workspace, its
//                                       windows) and prints its value as JSON; the script hands
//                                       the value back over D-Bus, to this program
// Exits 1, saying why, when KWin does not answer within its bound.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QImage>
#include <QTemporaryFile>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

const QString KWin = QStringLiteral("org.kde.KWin");
// Longer than KWin takes on a loaded machine under sanitizers by far: only a hang reaches it.
constexpr int AnswerBoundMs = 20000;

int complain(const QString& why)
{
    QTextStream(stderr) << "e2e_kwin_tool: " << why << '\n';
    return 1;
}

// Reads the pipe to its end; gives up, empty-handed, when nothing comes within the bound.
QByteArray readAll(int fd)
{
    QByteArray data;
    char buffer[65536];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, AnswerBoundMs);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return {};
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            data.append(buffer, got);
        else if (got == 0 || errno != EINTR)
            return data;
    }
}

int screenshot(const QString& file)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return complain(QStringLiteral("no pipe"));
    // KWin writes the pixels while the call is answered, or after: they are read as they come,
    // and the pipe ends once KWin has written them and every copy of its write end is gone.
    QByteArray pixels;
    std::thread reader([&] { pixels = readAll(ends[0]); });
    QDBusMessage reply;
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            KWin, QStringLiteral("/org/kde/KWin/ScreenShot2"),
            QStringLiteral("org.kde.KWin.ScreenShot2"), QStringLiteral("CaptureWorkspace"));
        // The message holds a copy of the write end, and so does the call under way: both go with
        // this block.
        call << QVariantMap{} << QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]));
        ::close(ends[1]);
        QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call, AnswerBoundMs);
        pending.waitForFinished();
        reply = pending.reply();
    }
    reader.join();
    ::close(ends[0]);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return complain(QStringLiteral("no screenshot: ") + reply.errorMessage());
    const QVariantMap result = qdbus_cast<QVariantMap>(reply.arguments().value(0));
    const int width = result.value(QStringLiteral("width")).toInt();
    const int height = result.value(QStringLiteral("height")).toInt();
    const int stride = result.value(QStringLiteral("stride")).toInt();
    const auto format = static_cast<QImage::Format>(result.value(QStringLiteral("format")).toInt());
    if (width <= 0 || height <= 0 || pixels.size() < qsizetype(stride) * height)
        return complain(QStringLiteral("a screenshot of %1 bytes for %2x%3, stride %4")
                            .arg(pixels.size())
                            .arg(width)
                            .arg(height)
                            .arg(stride));
    const QImage image(reinterpret_cast<const uchar*>(pixels.constData()), width, height, stride,
                       format);
    return image.save(file, "PNG") ? 0 : complain(QStringLiteral("cannot write ") + file);
}

// Receives the script's answer: the one method the script calls back.
class Answer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quillon.e2e.Answer")
public:
    QString value;
    bool given = false;
public slots:
    void give(const QString& json)
    {
        value = json;
        given = true;
        QCoreApplication::quit();
    }
};

int evaluate(const QString& expression)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    Answer answer;
    if (!bus.registerObject(QStringLiteral("/answer"), &answer, QDBusConnection::ExportAllSlots))
        return complain(QStringLiteral("cannot take the answer's object path"));
    // The script calls back this connection's own unique name: no name to own.
    const QString script =
        QStringLiteral("var value;\n"
                       "try { value = JSON.stringify((function () { return (%1); })()); }\n"
                       "catch (e) { value = 'error: ' + e; }\n"
                       "callDBus('%2', '/answer', 'org.quillon.e2e.Answer', 'give',"
                       " value === undefined ? 'undefined' : value);\n")
            .arg(expression, bus.baseService());
    QTemporaryFile file(QStringLiteral("/tmp/e2e-kwin-script-XXXXXX.js"));
    if (!file.open() || file.write(script.toUtf8()) < 0 || !file.flush())
        return complain(QStringLiteral("cannot write the script"));
    const QString plugin = QStringLiteral("quillon-e2e-%1").arg(QCoreApplication::applicationPid());
    auto scripting = [&](const QString& path, const QString& interface, const QString& method,
                         const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(KWin, path, interface, method);
        call.setArguments(arguments);
        return bus.call(call, QDBus::Block, AnswerBoundMs);
    };
    const QDBusMessage loaded =
        scripting(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                  QStringLiteral("loadScript"), {file.fileName(), plugin});
    const int id = loaded.arguments().value(0, -1).toInt();
    if (loaded.type() != QDBusMessage::ReplyMessage || id < 0)
        return complain(QStringLiteral("KWin did not load the script: ") + loaded.errorMessage());
    // KWin 5.27 puts each loaded script at a path of its number.
    const QDBusMessage ran =
        scripting(QStringLiteral("/%1").arg(id), QStringLiteral("org.kde.kwin.Script"),
                  QStringLiteral("run"), {});
    if (ran.type() != QDBusMessage::ReplyMessage) {
        scripting(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
                  QStringLiteral("unloadScript"), {plugin});
        return complain(QStringLiteral("KWin did not run the script: ") + ran.errorMessage());
    }
    QTimer::singleShot(AnswerBoundMs, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
    scripting(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting"),
              QStringLiteral("unloadScript"), {plugin});
    if (!answer.given)
        return complain(QStringLiteral("the script gave no answer"));
    QTextStream(stdout) << answer.value << '\n';
    return answer.value.startsWith(QLatin1String("error: ")) ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("screenshot"))
        return screenshot(arguments.at(2));
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("eval"))
        return evaluate(arguments.at(2));
    return complain(QStringLiteral("usage: e2e_kwin_tool screenshot FILE | eval EXPRESSION"));
}

#include "kwin_tool.moc"
