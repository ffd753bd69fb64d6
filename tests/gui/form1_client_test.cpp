// The main window's web request and its sending of a message, against a real loopback server.
#include "gui_fixtures.h"
#include "loopback_server.h"

#include "shell/Form1.h"

#include <QLineEdit>

#include <boost/asio/error.hpp>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quillon {
namespace {

using test::BoxRecorder;
using test::LoadedForm;
using test::LoopbackServer;
using test::RefusingLoopbackPort;
using test::TempAppFolder;

// What the window shows for a failure the library reports with this code.
QString FailureShown(const boost::system::error_code& error)
{
    // Builds the expected text from the error's own number and message, so the tests pin down
    // which error is reported without spelling out the system's wording.
    return failureText({error.value(), QString::fromLocal8Bit(error.message())});
}

// The HTTP status plays no part in the result: a 500 gives its body just as a 200 does, with line
// ends and blank lines untouched.
TEST(Form1WebRequest, RepliesOfAnyStatusComeBackWhole)
{
    LoopbackServer server;
    TempAppFolder folder;
    BoxRecorder boxes;
    auto form = LoadedForm(folder, server.url());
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
        // "N" asks for a box on failure, so the empty box list checked after the loop shows that
        // neither the 500 nor the empty body counts as one.
        EXPECT_EQ(form->WebRequest(server.url("/phone"), QStringLiteral("N")),
                  QString::fromStdString(c.body));
    }
    EXPECT_TRUE(boxes.boxes.empty());
    const auto seen = server.requests();
    ASSERT_FALSE(seen.empty());
    // The last request recorded is the one from the table's final case.
    EXPECT_EQ(seen.back().method, "GET");
    EXPECT_EQ(seen.back().path, "/phone");
    EXPECT_EQ(seen.back().header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
}

// Nothing accepts connections at this address, so each call fails and returns an empty string.
// Only the exact "N" brings a box; the lower-case "n" stays as quiet as "Y".
TEST(Form1WebRequest, AFailureShowsOneBoxOnlyWhenAskedWithN)
{
    RefusingLoopbackPort closed;
    TempAppFolder folder;
    BoxRecorder boxes;
    auto form = LoadedForm(folder, closed.url());
    struct Case
    {
        const char* noError;
        bool box;
    } cases[] = {{"N", true}, {"Y", false}, {"n", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.noError);
        // Boxes from the previous case, or from loading the form, must not count for this one.
        boxes.boxes.clear();
        EXPECT_TRUE(
            form->WebRequest(closed.url("/phone"), QString::fromLatin1(c.noError)).isEmpty());
        // Fatal on purpose: the lines below index the first box.
        ASSERT_EQ(boxes.boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes.boxes[0].text, FailureShown(boost::asio::error::connection_refused));
            EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::None);
        }
    }
}

// The server leaves the request unanswered, so the call returns only when the client's own time
// limit runs out, and that must be reported like other failures.
TEST(Form1WebRequest, ASilentServerTimesOutIntoTheFailurePath)
{
    LoopbackServer server;
    server.silent("/phone");
    TempAppFolder folder;
    BoxRecorder boxes;
    auto form = LoadedForm(folder, server.url());
    EXPECT_TRUE(form->WebRequest(server.url("/phone"), QStringLiteral("N")).isEmpty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, FailureShown(boost::asio::error::timed_out));
}

// The box depends on whether the reply contains "success", matched by case, and not on the status.
// "unsuccessful" contains it from its third letter and so counts as sent, while "Success" does not
// match and is shown as an error with the whole reply after the prefix.
TEST(Form1SendMessage, TheReplyDecidesTheBox)
{
    LoopbackServer server;
    TempAppFolder folder;
    BoxRecorder boxes;
    auto form = LoadedForm(folder, server.url());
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
        form->txtPhone->setText(QStringLiteral("919800000001"));
        // Covers what JSON must escape (double quotes, a backslash, CR, LF, a tab) and what it may
        // carry as it is (an apostrophe, accented and East Asian letters, an emoji outside the
        // 16-bit range).
        form->txtMessage->setText(QStringLiteral("don't \"quote\" me\\\r\n\tnow é東京😀"));
        boxes.boxes.clear();
        form->Command2_Click();
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].text, c.text);
        EXPECT_EQ(boxes.boxes[0].icon, c.icon);
        EXPECT_EQ(form->txtPhone->text(), QStringLiteral("919800000001")) << "texts are kept";
    }
    const auto seen = server.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().method, "POST");
    EXPECT_EQ(seen.back().path, "/send");
    EXPECT_EQ(seen.back().header("Content-Type"), "application/json");
    EXPECT_EQ(seen.back().body,
              "{\"phone\":\"919800000001\",\"message\":\"don't \\\"quote\\\" "
              "me\\\\\\r\\n\\tnow \xc3\xa9\xe6\x9d\xb1\xe4\xba\xac\xf0\x9f\x98\x80\"}");
    // A standard parser must get back exactly what the box still holds, which also shows that
    // sending leaves the message in place.
    const auto parsed = nlohmann::json::parse(seen.back().body);
    EXPECT_EQ(QString::fromStdString(parsed["message"].get<std::string>()),
              form->txtMessage->text());
}

// Sending reports a failure in a single error box with the "? Error: " prefix, so the plain box of
// a web request must not appear beside it. Both a refused connection and a timeout are tried.
TEST(Form1SendMessage, AFailedExchangeIsAnErrorBoxAndTheProgramGoesOn)
{
    RefusingLoopbackPort closed;
    TempAppFolder folder;
    BoxRecorder boxes;
    auto form = LoadedForm(folder, closed.url());
    form->Command2_Click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              QStringLiteral("? Error: ") + FailureShown(boost::asio::error::connection_refused));
    EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::Error);

    LoopbackServer silent;
    silent.silent("/send");
    // A second form on the same folder, pointed at the silent server, while the first is still
    // alive.
    auto slowForm = LoadedForm(folder, silent.url());
    // Drops the refused connection's box, so that the count below covers the timeout alone.
    boxes.boxes.clear();
    slowForm->Command2_Click();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text,
              QStringLiteral("? Error: ") + FailureShown(boost::asio::error::timed_out));
}

} // namespace
} // namespace quillon
