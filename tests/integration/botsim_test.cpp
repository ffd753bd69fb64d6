// The stand-in bot run for real in a throwaway folder: its marker files, its HTTP service, its
// message counter and its browser child, as the panel and the other tests rely on them.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Knobs = std::map<QString, QString>;

constexpr int DeadlineMs = 10000;

// Polls `condition` until it holds or the deadline passes; the last answer counts.
template <class Condition> bool WaitFor(Condition condition, int deadlineMs = DeadlineMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > deadlineMs)
            return condition();
        QThread::msleep(10);
    }
    return true;
}

// A port nobody listens on right now: the kernel picks one for a socket bound to port 0.
int FreePort()
{
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    close(sock);
    return ntohs(address.sin_port);
}

// The panel takes a send as done when the reply holds "success"; a refusal must not, in any case.
bool MentionsSuccess(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("success") != std::string::npos;
}

std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ProcessInfo
{
    pid_t pid = 0;
    pid_t parent = 0;
    char state = '?';
    std::string name;
};

// From /proc/<pid>/stat: "pid (name) state ppid ..."; the name may hold spaces and parentheses.
std::optional<ProcessInfo> ReadProcess(pid_t pid)
{
    const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
        return std::nullopt;
    ProcessInfo info;
    info.pid = pid;
    info.name = stat.substr(open + 1, close - open - 1);
    info.state = stat[close + 2];
    info.parent = static_cast<pid_t>(std::atol(stat.c_str() + close + 4));
    return info;
}

std::vector<pid_t> ChildrenNamed(pid_t parent, const std::string& name)
{
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string text = entry.path().filename().string();
        if (text.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto info = ReadProcess(static_cast<pid_t>(std::stol(text)));
        if (info && info->parent == parent && info->name == name && info->state != 'Z')
            found.push_back(info->pid);
    }
    return found;
}

// Gone, or dead and waiting for its new parent to collect it.
bool IsGone(pid_t pid)
{
    const auto info = ReadProcess(pid);
    return !info || info->state == 'Z' || info->state == 'X';
}

// How often the process has gone to sleep of its own accord: a sleeping poll loop counts up.
long VoluntarySwitches(pid_t pid)
{
    const std::string status = ReadText("/proc/" + std::to_string(pid) + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    const auto at = status.find("\n" + key);
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 1 + key.size());
}

class BotsimTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        StopBot();
        if (HasFailure())
            std::fprintf(stderr, "--- Bot's output ---\n%s\n", bot_.readAll().constData());
    }

    // Starts Bot in the folder with the given knobs on top of quick defaults and no browser.
    void StartBot(const Knobs& knobs)
    {
        ASSERT_TRUE(folder_.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& key : environment.keys())
            if (key.startsWith(QStringLiteral("BOTSIM_")))
                environment.remove(key);
        environment.insert(QStringLiteral("BOTSIM_PORT"), QString::number(port_));
        environment.insert(QStringLiteral("BOTSIM_NO_BROWSER"), QStringLiteral("1"));
        for (const auto& [key, value] : knobs)
            environment.insert(key, value);
        bot_.setProcessEnvironment(environment);
        bot_.setWorkingDirectory(folder_.path());
        bot_.setProcessChannelMode(QProcess::MergedChannels);
        bot_.start(QStringLiteral(QUILLON_BOTSIM_PATH), {});
        ASSERT_TRUE(bot_.waitForStarted()) << bot_.errorString().toStdString();
    }

    // Kills the bot and any browser child it started, as the panel's stop does.
    void StopBot()
    {
        if (bot_.state() == QProcess::NotRunning)
            return;
        for (const pid_t browser : ChildrenNamed(static_cast<pid_t>(bot_.processId()), "chromium"))
            kill(browser, SIGKILL);
        bot_.kill();
        bot_.waitForFinished(DeadlineMs);
    }

    fs::path Path(const std::string& name) const
    {
        return fs::path(folder_.path().toStdString()) / name;
    }
    bool Exists(const std::string& name) const { return fs::is_regular_file(Path(name)); }
    std::string Read(const std::string& name) const { return ReadText(Path(name)); }

    void WaitUntilReady()
    {
        ASSERT_TRUE(WaitFor([&] { return Exists("ws.txt"); })) << "ws.txt never appeared";
    }

    httplib::Result Get(const std::string& path)
    {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(DeadlineMs / 1000);
        return client.Get(path.c_str());
    }

    httplib::Result Post(const std::string& path, const std::string& body)
    {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(DeadlineMs / 1000);
        return client.Post(path.c_str(), body, "application/json");
    }

    QTemporaryDir folder_;
    QProcess bot_;
    int port_ = FreePort();
};

TEST_F(BotsimTest, ShowsRotatingCodesUntilAScanThenStoresTheSessionAndGetsReady)
{
    StartBot({{"BOTSIM_PAIR_AFTER", "never"}, {"BOTSIM_QR_ROTATE", "0.2"}});
    ASSERT_TRUE(WaitFor([&] { return Exists("start.txt"); }));
    ASSERT_TRUE(WaitFor([&] { return Exists("qr.txt"); }));

    const std::string first = Read("qr.txt");
    EXPECT_EQ(first.rfind("2@", 0), 0u) << first;
    EXPECT_GE(first.size(), 220u);
    EXPECT_LE(first.size(), 260u);
    EXPECT_EQ(std::count(first.begin(), first.end(), ','), 3) << first;
    // Written whole, so a changed file is a complete new code, never an empty or partial one.
    EXPECT_TRUE(WaitFor([&] {
        const std::string now = Read("qr.txt");
        return now != first && now.size() == first.size();
    })) << "the code was never replaced";

    const auto early = Post("/send", R"({"phone":"919800000001","message":"hi"})");
    ASSERT_TRUE(early);
    EXPECT_EQ(early->status, 503);
    EXPECT_FALSE(MentionsSuccess(early->body)) << early->body;
    EXPECT_FALSE(Exists("ws.txt"));

    const auto scan = Post("/sim/scan", "");
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->status, 202);
    ASSERT_NO_FATAL_FAILURE(WaitUntilReady());
    EXPECT_FALSE(Exists("qr.txt"));
    EXPECT_TRUE(Exists("start.txt")) << "the panel's online step needs ws.txt and start.txt";
    EXPECT_TRUE(Exists(".wwebjs_auth/session/session.json"));
    EXPECT_FALSE(fs::is_empty(Path(".wwebjs_cache")));
}

struct StartupCase
{
    const char* name;
    Knobs knobs;
    bool storedSession;
    bool showsCode;
};

void PrintTo(const StartupCase& row, std::ostream* out)
{
    *out << row.name;
}

class BotsimStartup : public BotsimTest, public ::testing::WithParamInterface<StartupCase>
{
};

TEST_P(BotsimStartup, GetsReadyWithASession)
{
    const StartupCase& row = GetParam();
    if (row.storedSession) {
        fs::create_directories(Path(".wwebjs_auth/session"));
        std::ofstream(Path(".wwebjs_auth/session/session.json")) << "{}";
    }
    StartBot(row.knobs);
    bool sawCode = false;
    ASSERT_TRUE(WaitFor([&] {
        sawCode = sawCode || Exists("qr.txt");
        return Exists("ws.txt");
    }));
    EXPECT_EQ(sawCode, row.showsCode);
    EXPECT_FALSE(Exists("qr.txt"));
    EXPECT_TRUE(Exists("start.txt"));
    EXPECT_TRUE(Exists(".wwebjs_auth/session/session.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Botsim, BotsimStartup,
    ::testing::Values(
        StartupCase{"StoredSessionNeedsNoCode", {{"BOTSIM_READY_AFTER", "0.3"}}, true, false},
        StartupCase{"CodeScannedAfterTheDelay", {{"BOTSIM_PAIR_AFTER", "0.3"}}, false, true},
        StartupCase{"NoCodeStage", {{"BOTSIM_NO_QR", "1"}}, false, false}),
    [](const auto& named) { return std::string(named.param.name); });

TEST_F(BotsimTest, SendChecksTheBodyAndCountsEveryAcceptedMessage)
{
    StartBot({{"BOTSIM_NO_QR", "1"}});
    ASSERT_NO_FATAL_FAILURE(WaitUntilReady());

    const auto phone = Get("/phone");
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->status, 200);
    EXPECT_EQ(phone->body, R"({"phone":"919800000001"})");

    struct Row
    {
        const char* what;
        const char* body;
        bool accepted;
    };
    const Row rows[] = {
        {"valid", R"({"phone":"919800000001","message":"hello"})", true},
        {"8 digits", R"({"phone":"12345678","message":"x"})", true},
        {"15 digits", R"({"phone":"123456789012345","message":"x"})", true},
        {"empty message", R"({"phone":"919800000001","message":""})", true},
        {"invalid json", R"({"phone":"919800000001","message":)", false},
        {"not an object", R"(["919800000001","hello"])", false},
        {"phone as a number", R"({"phone":919800000001,"message":"hello"})", false},
        {"7 digits", R"({"phone":"1234567","message":"x"})", false},
        {"16 digits", R"({"phone":"1234567890123456","message":"x"})", false},
        {"letters in phone", R"({"phone":"91980000000a","message":"x"})", false},
        {"plus sign", R"({"phone":"+919800000001","message":"x"})", false},
        {"missing message", R"({"phone":"919800000001"})", false},
        {"message as a number", R"({"phone":"919800000001","message":5})", false},
    };
    std::string counter;
    int sent = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const auto reply = Post("/send", row.body);
        ASSERT_TRUE(reply);
        if (row.accepted) {
            EXPECT_EQ(reply->status, 200);
            EXPECT_NE(reply->body.find("success"), std::string::npos) << reply->body;
            counter += std::to_string(++sent) + "\n";
        } else {
            EXPECT_EQ(reply->status, 400);
            EXPECT_FALSE(MentionsSuccess(reply->body)) << reply->body;
        }
        EXPECT_EQ(Read("log/message-counter.txt"), counter);
    }
}

TEST_F(BotsimTest, CounterContinuesFromTheLastNumberOfAnEarlierRun)
{
    fs::create_directories(Path("log"));
    std::ofstream(Path("log/message-counter.txt")) << "40\n41"; // no final line break
    StartBot({{"BOTSIM_NO_QR", "1"}});
    ASSERT_NO_FATAL_FAILURE(WaitUntilReady());

    const auto reply = Post("/send", R"({"phone":"919800000001","message":"again"})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(Read("log/message-counter.txt"), "40\n41\n42\n");
}

TEST_F(BotsimTest, KnobsShapeThePhoneReplyAndRefuseSends)
{
    StartBot({{"BOTSIM_NO_QR", "1"},
              {"BOTSIM_PHONE_STATUS", "500"},
              {"BOTSIM_PHONE_BODY", "no phone"},
              {"BOTSIM_SEND_REFUSE", "1"}});
    ASSERT_NO_FATAL_FAILURE(WaitUntilReady());

    const auto phone = Get("/phone");
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->status, 500);
    EXPECT_EQ(phone->body, "no phone");
    const auto send = Post("/send", R"({"phone":"919800000001","message":"hi"})");
    ASSERT_TRUE(send);
    EXPECT_EQ(send->status, 400);
    EXPECT_FALSE(MentionsSuccess(send->body)) << send->body;
    EXPECT_FALSE(Exists("log/message-counter.txt"));
}

TEST_F(BotsimTest, BrowserNamedChromiumOutlivesTheKilledBotUntilKilledToo)
{
    StartBot({{"BOTSIM_NO_BROWSER", "0"}, {"BOTSIM_PAIR_AFTER", "never"}});
    const auto botPid = static_cast<pid_t>(bot_.processId());
    std::vector<pid_t> browsers;
    ASSERT_TRUE(WaitFor([&] {
        browsers = ChildrenNamed(botPid, "chromium");
        return !browsers.empty();
    })) << "no child named chromium";
    ASSERT_EQ(browsers.size(), 1u);
    const pid_t browser = browsers.front();

    bot_.kill();
    ASSERT_TRUE(bot_.waitForFinished(DeadlineMs));
    // The panel kills "chromium" after the bot: it must still be there to be killed. Two more
    // rounds of its poll loop show it has run on since its parent went (a death signal tied to
    // the parent would have ended it by then).
    const long switches = VoluntarySwitches(browser);
    ASSERT_TRUE(
        WaitFor([&] { return IsGone(browser) || VoluntarySwitches(browser) >= switches + 2; }));
    EXPECT_FALSE(IsGone(browser));

    kill(browser, SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return IsGone(browser); }));
    EXPECT_EQ(bot_.state(), QProcess::NotRunning);
}

struct ExitCase
{
    const char* name;
    Knobs knobs;
    bool portTaken;
    bool terminate; // SIGTERM once start.txt is there
    int exitCode;
};

void PrintTo(const ExitCase& row, std::ostream* out)
{
    *out << row.name;
}

class BotsimExit : public BotsimTest, public ::testing::WithParamInterface<ExitCase>
{
};

TEST_P(BotsimExit, EndsWithItsCode)
{
    const ExitCase& row = GetParam();
    // Held the way another httplib server (or a second bot) would hold it.
    httplib::Server holder;
    if (row.portTaken) {
        ASSERT_TRUE(holder.bind_to_port("127.0.0.1", port_));
    }
    StartBot(row.knobs);
    if (row.terminate) {
        ASSERT_TRUE(WaitFor([&] { return Exists("start.txt"); }));
        bot_.terminate();
    }
    ASSERT_TRUE(bot_.waitForFinished(DeadlineMs));
    EXPECT_EQ(bot_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(bot_.exitCode(), row.exitCode);
    if (row.portTaken) {
        EXPECT_FALSE(Exists("start.txt")) << "a bot that cannot serve must leave the files alone";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Botsim, BotsimExit,
    ::testing::Values(ExitCase{"PortTaken", {}, true, false, 2},
                      ExitCase{"CrashKnob", {{"BOTSIM_CRASH_AFTER", "0.2"}}, false, false, 3},
                      ExitCase{"Terminated", {{"BOTSIM_PAIR_AFTER", "never"}}, false, true, 0}),
    [](const auto& named) { return std::string(named.param.name); });

} // namespace
