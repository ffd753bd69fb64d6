// The panel's two requests to the bot's HTTP service, against a real loopback server: fetching a
// page (the phone) and sending one message, the boxes each shows, and that neither holds up the
// caller: both answer through the event loop, one at a time, and can be abandoned.
#include "box_recorder.h"
#include "loopback_server.h"
#include "qt_printers.h"
#include "scripted_loopback_server.h"
#include "wait_until.h"

#include "client/bot_service.h"

#include <boost/asio/error.hpp>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QElapsedTimer>

#include <chrono>
#include <optional>
#include <string>

namespace quillon {
namespace {

using test::waitUntil;

// Fetches and runs the event loop until the text arrives (or a generous deadline passes).
std::optional<QString> fetchAndWait(BotService& service, const QString& path,
                                    BotService::OnFailure onFailure)
{
    std::optional<QString> got;
    if (!service.fetch(path, onFailure, [&got](const FetchOutcome& outcome) { got = outcome.text; }))
        return std::nullopt;
    waitUntil([&] { return got.has_value(); }, 30000);
    return got;
}

void sendAndWait(BotService& service, const QString& phone, const QString& message)
{
    ASSERT_TRUE(service.sendMessage(phone, message));
    EXPECT_TRUE(service.sendInFlight());
    EXPECT_TRUE(waitUntil([&] { return !service.sendInFlight(); }, 30000));
}

// What the user is shown for a failure the library reports with this code.
QString failureShown(const boost::system::error_code& error)
{
    return failureText({error.value(), QString::fromLocal8Bit(error.message())});
}

using test::BoxRecorder;
using test::LoopbackServer;
using test::RefusingLoopbackPort;

// A silent server then costs a second instead of twenty.
const ServiceTimeouts Quick{
    {std::chrono::milliseconds(2000), std::chrono::seconds(1), std::chrono::seconds(1)}};

TEST(BotServiceFetch, RepliesOfAnyStatusComeBackWholeWithoutABox)
{
    LoopbackServer server;
    BoxRecorder boxes;
    BotService service(server.url(), Quick);
    struct Case
    {
        const char* name;
        int status;
        std::string body;
    } cases[] = {{"200", 200, "{\"phone\":\"919800000001\"}"},
                 {"500 with a body", 500, "Internal error\r\nsee log"},
                 {"empty", 200, ""},
                 {"braces, quotes and CRLF", 200, "{\r\n \"a\": \"b\" }\r\n\r\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("/phone", c.status, c.body);
        EXPECT_EQ(fetchAndWait(service, QStringLiteral("/phone"), BotService::OnFailure::ShowBox),
                  QString::fromStdString(c.body));
    }
    EXPECT_TRUE(boxes.boxes.empty());
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), std::size(cases));
    EXPECT_EQ(seen.back().method, "GET");
    EXPECT_EQ(seen.back().path, "/phone");
    EXPECT_EQ(seen.back().header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
}

TEST(BotServiceFetch, AFailureGivesAnEmptyTextAndABoxOnlyWhenAsked)
{
    RefusingLoopbackPort closed;
    LoopbackServer silent;
    silent.silent("/phone");
    struct Case
    {
        const char* name;
        QString baseUrl;
        BotService::OnFailure onFailure;
        QString box;      // empty: no box
        bool boxStartsSo; // the description that follows is the library's own
    } cases[] = {
        {"refused, box asked", closed.url(), BotService::OnFailure::ShowBox,
         failureShown(boost::asio::error::connection_refused), false},
        {"refused, quiet", closed.url(), BotService::OnFailure::StayQuiet, QString(), false},
        {"silent server times out, box asked", silent.url(), BotService::OnFailure::ShowBox,
         failureShown(boost::asio::error::timed_out), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxRecorder boxes;
        BotService service(c.baseUrl, Quick);
        EXPECT_EQ(fetchAndWait(service, QStringLiteral("/phone"), c.onFailure), QString());
        ASSERT_EQ(boxes.boxes.size(), c.box.isEmpty() ? 0u : 1u);
        if (!c.box.isEmpty()) {
            EXPECT_EQ(c.boxStartsSo ? boxes.boxes[0].text.left(c.box.size()) : boxes.boxes[0].text,
                      c.box);
            EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::None);
        }
    }
    EXPECT_EQ(silent.requests().size(), 1u);
}

TEST(BotServiceSend, TheReplyDecidesTheBox)
{
    LoopbackServer server;
    BoxRecorder boxes;
    BotService service(server.url(), Quick);
    const QString phone = QStringLiteral("919800000001");
    const QString message = QStringLiteral("don't \"quote\" me\\\r\n\tnow é東京😀");
    struct Case
    {
        const char* name;
        int status;
        std::string reply;
        QString text;
        BoxIcon icon;
    } cases[] = {
        {"success", 200, "{\"status\":\"success\"}", QStringLiteral("? WhatsApp Message Sent!"),
         BoxIcon::Information},
        {"a word that holds it", 200, "unsuccessful", QStringLiteral("? WhatsApp Message Sent!"),
         BoxIcon::Information},
        {"capital S", 200, "Success", QStringLiteral("? Error: Success"), BoxIcon::Error},
        {"an error page", 400, "<h1>Bad</h1>\r\nline two\nline three",
         QStringLiteral("? Error: <h1>Bad</h1>\r\nline two\nline three"), BoxIcon::Error},
        {"empty", 200, "", QStringLiteral("? Error: "), BoxIcon::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reply("/send", c.status, c.reply);
        boxes.boxes.clear();
        sendAndWait(service, phone, message);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, c.text);
        EXPECT_EQ(boxes.boxes[0].icon, c.icon);
    }
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), std::size(cases));
    EXPECT_EQ(seen.back().method, "POST");
    EXPECT_EQ(seen.back().path, "/send");
    EXPECT_EQ(seen.back().header("Content-Type"), "application/json");
    EXPECT_EQ(seen.back().body,
              "{\"phone\":\"919800000001\",\"message\":\"don't \\\"quote\\\" "
              "me\\\\\\r\\n\\tnow \xc3\xa9\xe6\x9d\xb1\xe4\xba\xac\xf0\x9f\x98\x80\"}");
    const auto parsed = nlohmann::json::parse(seen.back().body);
    EXPECT_EQ(QString::fromStdString(parsed["message"].get<std::string>()), message);
}

TEST(BotServiceSend, AFailedExchangeIsAnErrorBoxWithTheReason)
{
    RefusingLoopbackPort closed;
    LoopbackServer silent;
    silent.silent("/send");
    struct Case
    {
        const char* name;
        QString baseUrl;
        QString box;
        bool boxStartsSo; // the description that follows is the library's own
    } cases[] = {
        {"refused", closed.url(),
         QStringLiteral("? Error: ") + failureShown(boost::asio::error::connection_refused), false},
        {"silent server times out", silent.url(),
         QStringLiteral("? Error: ") + failureShown(boost::asio::error::timed_out), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxRecorder boxes;
        BotService service(c.baseUrl, Quick);
        sendAndWait(service, QStringLiteral("91"), QStringLiteral("hi"));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(c.boxStartsSo ? boxes.boxes[0].text.left(c.box.size()) : boxes.boxes[0].text,
                  c.box);
        EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::Error);
    }
}

// A bot that accepts and never answers, for as long as the test needs.
class HangingBot
{
public:
    HangingBot() : server_([](test::ScriptedLoopbackServer::Peer& peer) { peer.holdUntilStopped(); })
    {
    }
    // The service's base address: the paths are added to it.
    QString url() const { return QString::fromStdString(server_.url("")); }
    std::size_t connections() const { return server_.connectionsAccepted(); }

private:
    test::ScriptedLoopbackServer server_;
};

TEST(BotServiceWhileTheBotHangs, CallsReturnAtOnceAndASecondRequestIsRefusedNotStacked)
{
    HangingBot bot;
    BoxRecorder boxes;
    // The full time-outs: nothing here may wait for them.
    BotService service(bot.url());
    QElapsedTimer clock;
    clock.start();
    bool fetched = false;
    ASSERT_TRUE(service.fetch(QStringLiteral("/phone"), BotService::OnFailure::ShowBox,
                              [&](const FetchOutcome&) { fetched = true; }));
    EXPECT_FALSE(service.fetch(QStringLiteral("/phone"), BotService::OnFailure::ShowBox,
                               [&](const FetchOutcome&) { fetched = true; }));
    ASSERT_TRUE(service.sendMessage(QStringLiteral("919800000001"), QStringLiteral("hi")));
    EXPECT_FALSE(service.sendMessage(QStringLiteral("919800000001"), QStringLiteral("again")));
    EXPECT_TRUE(service.fetchInFlight());
    EXPECT_TRUE(service.sendInFlight());
    // The peer takes one connection at a time and holds it: the other exchange waits in its
    // connect phase, as the first waits for its reply.
    EXPECT_TRUE(waitUntil([&] { return bot.connections() == 1; }));
    // Well under the 20 s a phase may take: the calls handed the exchanges off.
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_FALSE(fetched);
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST(BotServiceWhileTheBotHangs, AnAbandonedFetchSaysNothingAndTheServiceGoesAtOnce)
{
    HangingBot bot;
    BoxRecorder boxes;
    QElapsedTimer clock;
    clock.start();
    {
        BotService service(bot.url());
        bool fetched = false;
        ASSERT_TRUE(service.fetch(QStringLiteral("/phone"), BotService::OnFailure::ShowBox,
                                  [&](const FetchOutcome&) { fetched = true; }));
        EXPECT_TRUE(waitUntil([&] { return bot.connections() == 1; }));
        service.abandonFetch();
        EXPECT_FALSE(service.fetchInFlight());
        // A new fetch may start while the abandoned one winds down.
        ASSERT_TRUE(service.fetch(QStringLiteral("/phone"), BotService::OnFailure::ShowBox,
                                  [&](const FetchOutcome&) { fetched = true; }));
        ASSERT_TRUE(service.sendMessage(QStringLiteral("919800000001"), QStringLiteral("hi")));
        waitUntil([] { return false; }, 300); // the abandoned exchange's end, if it came
        EXPECT_FALSE(fetched);
    } // the destructor abandons the fetch and the message in flight
    EXPECT_LT(clock.elapsed(), 15000);
    EXPECT_TRUE(boxes.boxes.empty());
}

// A bot that answers its head and then drips the body a byte at a time, never finishing: each
// byte comes well within the read time-out, so only the whole exchange's deadline ends it.
TEST(BotServiceDeadline, AnEndlessDripOnThePhoneOrASendEndsAtItsDeadline)
{
    test::ScriptedLoopbackServer dripping([](test::ScriptedLoopbackServer::Peer& peer) {
        peer.readRequestHead();
        if (peer.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"))
            peer.trickle(std::string(100000, 'x'), std::chrono::milliseconds(50));
    });
    BoxRecorder boxes;
    ServiceTimeouts timeouts;
    timeouts.fetchDeadline = std::chrono::milliseconds(600);
    timeouts.sendDeadline = std::chrono::milliseconds(900);
    BotService service(QString::fromStdString(dripping.url("")), timeouts);

    std::optional<FetchOutcome> fetched;
    ASSERT_TRUE(service.fetch(QStringLiteral("/phone"), BotService::OnFailure::StayQuiet,
                              [&](const FetchOutcome& outcome) { fetched = outcome; }));
    ASSERT_TRUE(waitUntil([&] { return fetched.has_value(); }, 30000)) << "the fetch never ended";
    EXPECT_FALSE(fetched->replied());
    const QString timedOut = QString::fromLocal8Bit(
        boost::system::error_code(boost::asio::error::timed_out).message());
    EXPECT_EQ(fetched->failure, timedOut + QStringLiteral(" (no complete reply within 600 ms)"));

    sendAndWait(service, QStringLiteral("919800000001"), QStringLiteral("hi"));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("? Error: ") +
                                       failureShown(boost::asio::error::timed_out) +
                                       QStringLiteral(" (no complete reply within 900 ms)"));
    EXPECT_EQ(boxes.boxes[0].kind, BoxKind::SendResult);
}

} // namespace
} // namespace quillon
