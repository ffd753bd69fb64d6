// The stand-in bot run for real in a throwaway folder: its marker files, its HTTP service, its
// message counter and its browser child, as the panel and the other tests rely on them.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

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
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Knobs = std::map<QString, QString>;

constexpr int DeadlineMs = 30000;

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

// A TCP client that sees every byte the bot sends, or that none comes.
class RawClient
{
public:
    explicit RawClient(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { close(socket_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected_; }
    bool Send(const std::string& bytes)
    {
        return ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Reads what comes until `enough` holds for all received so far, the bot closes the
    // connection or `ms` pass without a byte.
    template <class Enough> void ReadUntil(Enough enough, int ms)
    {
        while (!closed_ && !enough(received_)) {
            pollfd entry{socket_, POLLIN, 0};
            if (poll(&entry, 1, ms) <= 0)
                return;
            char buffer[4096];
            const ssize_t count = recv(socket_, buffer, sizeof buffer, 0);
            if (count <= 0)
                closed_ = true;
            else
                received_.append(buffer, static_cast<size_t>(count));
        }
    }
    const std::string& Received() const { return received_; }
    bool ClosedByBot() const { return closed_; }

private:
    int socket_;
    bool connected_ = false;
    bool closed_ = false;
    std::string received_;
};

const std::string GetPhoneRequest = "GET /phone HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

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

    // What GET /sim/state says, or nothing when it does not answer.
    std::optional<nlohmann::json> State()
    {
        const auto reply = Get("/sim/state");
        if (!reply || reply->status != 200)
            return std::nullopt;
        return nlohmann::json::parse(reply->body, nullptr, false);
    }

    bool PhoneAnswers()
    {
        const auto phone = Get("/phone");
        return phone && phone->status == 200 && phone->body == R"({"phone":"919800000001"})";
    }

    bool StateSays(const char* key, const nlohmann::json& value)
    {
        const auto state = State();
        return state && state->is_object() && state->value(key, nlohmann::json()) == value;
    }

    bool Refused() { return !RawClient(port_).Connected(); }

    pid_t BotPid() const { return static_cast<pid_t>(bot_.processId()); }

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

// How a silent service is told to answer again.
enum class Recovery { Sigusr1, AnswerRoute };

struct SilenceCase
{
    const char* name;
    Knobs knobs;
    const char* silenceRequest; // body of POST /sim/silence, or nullptr: the knobs silence it
    bool refuses;               // closed: refused; else hang: taken, never answered
    Recovery recovery;
};

void PrintTo(const SilenceCase& row, std::ostream* out)
{
    *out << row.name;
}

class BotsimSilence : public BotsimTest, public ::testing::WithParamInterface<SilenceCase>
{
};

TEST_P(BotsimSilence, FallsSilentThenAnswersAgain)
{
    const SilenceCase& row = GetParam();
    Knobs knobs = row.knobs;
    knobs.emplace("BOTSIM_NO_QR", "1");
    StartBot(knobs);
    ASSERT_NO_FATAL_FAILURE(WaitUntilReady());
    if (row.silenceRequest) {
        ASSERT_TRUE(PhoneAnswers());
        const auto reply = Post("/sim/silence", row.silenceRequest);
        ASSERT_TRUE(reply) << "the request that silences the service is answered first";
        EXPECT_EQ(reply->status, 202);
    }

    std::optional<RawClient> held;
    if (row.refuses) {
        ASSERT_TRUE(WaitFor([&] { return Refused(); })) << "connections were never refused";
    } else {
        // The test routes still answer in a hang: the state says when it has begun.
        ASSERT_TRUE(WaitFor([&] { return StateSays("serving", false); }));
        held.emplace(port_);
        ASSERT_TRUE(held->Connected());
        ASSERT_TRUE(held->Send(GetPhoneRequest));
        ASSERT_TRUE(WaitFor([&] { return StateSays("held", 1); })) << "the bot never took it";
        held->ReadUntil([](const std::string& bytes) { return !bytes.empty(); }, 300);
        EXPECT_EQ(held->Received(), "");
        EXPECT_FALSE(held->ClosedByBot());
    }

    if (row.recovery == Recovery::Sigusr1) {
        ASSERT_EQ(kill(BotPid(), SIGUSR1), 0);
    } else {
        const auto reply = Post("/sim/answer", "");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 202);
    }
    ASSERT_TRUE(WaitFor([&] { return PhoneAnswers(); })) << "never answered again";
    EXPECT_TRUE(StateSays("serving", true));
    EXPECT_EQ(bot_.state(), QProcess::Running);
    if (held) {
        // A held request stays unanswered: its connection is closed without a byte.
        held->ReadUntil([](const std::string&) { return false; }, DeadlineMs);
        EXPECT_TRUE(held->ClosedByBot());
        EXPECT_EQ(held->Received(), "");
        // The count follows the close from the bot's own loop: a slow bot says so a little later.
        EXPECT_TRUE(WaitFor([&] { return StateSays("held", 0); }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Botsim, BotsimSilence,
    ::testing::Values(
        SilenceCase{
            "HangsAfterReady", {{"BOTSIM_SILENT_AFTER", "0.3"}}, nullptr, false, Recovery::Sigusr1},
        SilenceCase{"ClosedAfterReady",
                    {{"BOTSIM_SILENT_AFTER", "0.3"}, {"BOTSIM_SILENT_MODE", "closed"}},
                    nullptr,
                    true,
                    Recovery::Sigusr1},
        SilenceCase{"HangsOnRequest", {}, "", false, Recovery::AnswerRoute},
        SilenceCase{"HangsOnRequestTillSignal", {}, "hang", false, Recovery::Sigusr1},
        // The knob's mode is the default only: the request names its own.
        SilenceCase{"ClosedOnRequest",
                    {{"BOTSIM_SILENT_MODE", "hang"}},
                    "closed",
                    true,
                    Recovery::Sigusr1}),
    [](const auto& named) { return std::string(named.param.name); });

TEST_F(BotsimTest, HangHoldsBoundedConnectionsClosingTheOldestFirst)
{
    constexpr int MostHeld = 64; // the bound botsim/README.md gives
    StartBot({{"BOTSIM_NO_QR", "1"}});
    ASSERT_NO_FATAL_FAILURE(WaitUntilReady());
    const auto silence = Post("/sim/silence", "hang");
    ASSERT_TRUE(silence);
    ASSERT_EQ(silence->status, 202);

    // One at a time, so the order in which they are held is the order here.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 1; i <= MostHeld + 1; ++i) {
        clients.push_back(std::make_unique<RawClient>(port_));
        ASSERT_TRUE(clients.back()->Connected()) << i;
        ASSERT_TRUE(clients.back()->Send(GetPhoneRequest)) << i;
        ASSERT_TRUE(WaitFor([&] { return StateSays("held", std::min(i, MostHeld)); })) << i;
        if (i == MostHeld) { // full, nobody pushed out yet
            clients.front()->ReadUntil([](const std::string&) { return false; }, 0);
            EXPECT_FALSE(clients.front()->ClosedByBot());
        }
    }
    // The one past the bound pushed out the oldest, unanswered; the second oldest stays.
    clients.front()->ReadUntil([](const std::string&) { return false; }, DeadlineMs);
    EXPECT_TRUE(clients.front()->ClosedByBot());
    EXPECT_EQ(clients.front()->Received(), "");
    clients[1]->ReadUntil([](const std::string&) { return false; }, 0);
    EXPECT_FALSE(clients[1]->ClosedByBot());
    EXPECT_EQ(clients[1]->Received(), "");
}

class BotsimSilentCycle : public BotsimTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(BotsimSilentCycle, AnswersAgainAfterEachSilentPeriod)
{
    const std::string mode = GetParam();
    StartBot({{"BOTSIM_NO_QR", "1"},
              {"BOTSIM_SILENT_AFTER", "0.3"},
              {"BOTSIM_SILENT_MODE", QString::fromStdString(mode)},
              {"BOTSIM_SILENT_FOR", "1"},
              {"BOTSIM_SILENT_EVERY", "2"}});
    ASSERT_NO_FATAL_FAILURE(WaitUntilReady());
    const auto silent = [&] { return mode == "closed" ? Refused() : StateSays("serving", false); };
    for (int period = 1; period <= 2; ++period) {
        SCOPED_TRACE("silent period " + std::to_string(period));
        ASSERT_TRUE(WaitFor(silent)) << "never fell silent";
        ASSERT_TRUE(WaitFor([&] { return PhoneAnswers(); })) << "never answered again";
    }
}

INSTANTIATE_TEST_SUITE_P(Botsim, BotsimSilentCycle, ::testing::Values("hang", "closed"),
                         [](const auto& named) { return std::string(named.param); });

struct EndCase
{
    const char* name;
    Knobs knobs;
    const char* route; // POST it once ready, or nullptr: the knobs end it
};

void PrintTo(const EndCase& row, std::ostream* out)
{
    *out << row.name;
}

class BotsimBrowserEnd : public BotsimTest, public ::testing::WithParamInterface<EndCase>
{
};

TEST_P(BotsimBrowserEnd, BrowserEndsWhileTheBotServesOn)
{
    const EndCase& row = GetParam();
    Knobs knobs = row.knobs;
    knobs.emplace("BOTSIM_NO_BROWSER", "0");
    knobs.emplace("BOTSIM_PAIR_AFTER", "never");
    StartBot(knobs);
    std::vector<pid_t> browsers;
    ASSERT_TRUE(WaitFor([&] {
        browsers = ChildrenNamed(BotPid(), "chromium");
        return browsers.size() == 1 && StateSays("browser_pid", browsers.front());
    })) << "no child named chromium";
    const pid_t browser = browsers.front();

    // Ready only now, so the browser was seen before its time after ready could pass. The
    // browser starts before the first code is shown: the scan waits for the code.
    ASSERT_TRUE(WaitFor([&] { return Exists("qr.txt"); })) << "no pairing code";
    const auto scan = Post("/sim/scan", "");
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->status, 202) << scan->body;
    ASSERT_NO_FATAL_FAILURE(WaitUntilReady());
    if (row.route) {
        const auto reply = Post(row.route, "");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 202);
    }
    ASSERT_TRUE(WaitFor([&] { return IsGone(browser); })) << "the browser never ended";
    EXPECT_TRUE(WaitFor([&] { return StateSays("browser_pid", 0); }));
    EXPECT_EQ(bot_.state(), QProcess::Running);
    EXPECT_TRUE(PhoneAnswers());
    EXPECT_TRUE(Exists("ws.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Botsim, BotsimBrowserEnd,
    ::testing::Values(EndCase{"AfterReady", {{"BOTSIM_BROWSER_END_AFTER", "0.3"}}, nullptr},
                      EndCase{"OnRequest", {}, "/sim/end-browser"}),
    [](const auto& named) { return std::string(named.param.name); });

class BotsimSessionEnd : public BotsimTest, public ::testing::WithParamInterface<EndCase>
{
};

TEST_P(BotsimSessionEnd, SessionEndsAndPairingStartsOver)
{
    const EndCase& row = GetParam();
    Knobs knobs = row.knobs;
    knobs.emplace("BOTSIM_PAIR_AFTER", "never");
    StartBot(knobs);
    ASSERT_TRUE(WaitFor([&] { return Exists("qr.txt"); }));
    const std::string firstCode = Read("qr.txt");
    ASSERT_TRUE(Post("/sim/scan", ""));
    if (row.route) {
        ASSERT_NO_FATAL_FAILURE(WaitUntilReady());
        const auto reply = Post(row.route, "");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 202);
    }
    // The second code is the one shown after the end.
    ASSERT_TRUE(WaitFor([&] { return StateSays("codes_shown", 2) && Exists("qr.txt"); }));
    EXPECT_FALSE(Exists("ws.txt"));
    EXPECT_TRUE(StateSays("stage", "pairing"));
    EXPECT_FALSE(fs::exists(Path(".wwebjs_auth"))) << "a stored session would need no scan";
    EXPECT_FALSE(fs::exists(Path(".wwebjs_cache")));
    const std::string code = Read("qr.txt");
    EXPECT_EQ(code.rfind("2@", 0), 0u) << code;
    EXPECT_NE(code, firstCode);
    EXPECT_TRUE(PhoneAnswers());

    // Then the usual way: a scan, and ready again with both markers the panel's online step needs.
    fs::remove(Path("start.txt")); // as the panel does after its online step
    const auto scan = Post("/sim/scan", "");
    ASSERT_TRUE(scan);
    EXPECT_EQ(scan->status, 202);
    // All at one moment: the knob ends this session too, a second after it is ready.
    EXPECT_TRUE(WaitFor([&] {
        return Exists("ws.txt") && Exists("start.txt") && !Exists("qr.txt") &&
               Exists(".wwebjs_auth/session/session.json");
    })) << "never ready again";
}

INSTANTIATE_TEST_SUITE_P(
    Botsim, BotsimSessionEnd,
    ::testing::Values(EndCase{"AfterReady", {{"BOTSIM_SESSION_END_AFTER", "1"}}, nullptr},
                      EndCase{"OnRequest", {}, "/sim/end-session"}),
    [](const auto& named) { return std::string(named.param.name); });

struct DripCase
{
    const char* name;
    Knobs knobs;
    std::string request;
};

void PrintTo(const DripCase& row, std::ostream* out)
{
    *out << row.name;
}

// The body of a chunked reply received so far: what its complete chunks carry, and whether
// the last chunk has come.
struct ChunkedBody
{
    std::string data;
    bool complete = false;
};

ChunkedBody DecodeChunks(const std::string& reply)
{
    ChunkedBody body;
    size_t at = reply.find("\r\n\r\n");
    if (at == std::string::npos)
        return body;
    at += 4;
    for (;;) {
        const size_t lineEnd = reply.find("\r\n", at);
        if (lineEnd == std::string::npos)
            return body;
        const size_t size = std::stoul(reply.substr(at, lineEnd - at), nullptr, 16);
        if (size == 0) {
            body.complete = true;
            return body;
        }
        if (reply.size() < lineEnd + 2 + size + 2)
            return body;
        body.data += reply.substr(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
}

class BotsimDrip : public BotsimTest, public ::testing::WithParamInterface<DripCase>
{
};

TEST_P(BotsimDrip, ReplyHeadComesThenABodyThatNeverEnds)
{
    const DripCase& row = GetParam();
    Knobs knobs = row.knobs;
    knobs.emplace("BOTSIM_NO_QR", "1");
    StartBot(knobs);
    ASSERT_NO_FATAL_FAILURE(WaitUntilReady());

    RawClient client(port_);
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send(row.request));
    // Three bytes: past the one-byte body of GET /phone, so the drip goes on beyond the body.
    client.ReadUntil([](const std::string& bytes) { return DecodeChunks(bytes).data.size() >= 3; },
                     DeadlineMs);
    const std::string& reply = client.Received();
    EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
    const ChunkedBody body = DecodeChunks(reply);
    EXPECT_GE(body.data.size(), 3u) << reply;
    EXPECT_FALSE(body.complete) << reply;
    EXPECT_FALSE(client.ClosedByBot());
    // Another exchange is not held up by the one that drips.
    const auto state = Get("/sim/state");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Botsim, BotsimDrip,
    ::testing::Values(
        DripCase{
            "Phone", {{"BOTSIM_PHONE_DRIP", "1"}, {"BOTSIM_PHONE_BODY", "x"}}, GetPhoneRequest},
        DripCase{"Send",
                 {{"BOTSIM_SEND_DRIP", "1"}},
                 "POST /send HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                 "Content-Length: 39\r\n\r\n{\"phone\":\"919800000001\",\"message\":\"hi\"}"}),
    [](const auto& named) { return std::string(named.param.name); });

TEST_F(BotsimTest, TestRoutesRefuseWhatCannotBeDone)
{
    // Not ready, no browser, and serving: nothing to end, nothing to answer again.
    StartBot({{"BOTSIM_PAIR_AFTER", "never"}});
    ASSERT_TRUE(WaitFor([&] { return Exists("qr.txt"); }));
    struct Row
    {
        const char* route;
        const char* body;
        int status;
    };
    const Row rows[] = {
        {"/sim/silence", "loud", 400},
        {"/sim/answer", "", 409},
        {"/sim/end-browser", "", 409},
        {"/sim/end-session", "", 409},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.route);
        const auto reply = Post(row.route, row.body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, row.status);
    }
    EXPECT_TRUE(StateSays("serving", true));
    EXPECT_TRUE(StateSays("stage", "pairing"));
    EXPECT_TRUE(PhoneAnswers());
}

} // namespace
