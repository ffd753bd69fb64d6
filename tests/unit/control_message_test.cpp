// The bytes a second launch sends the running panel: what is taken, what is refused and why,
// the status answer there and back, the state read off what the panel shows, and what the
// asking program writes and returns for each answer.
#include "launch/control_message.h"
#include "launch/panel_request.h"
#include "launch/panel_status.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

using Reason = ControlRefusal::Reason;

// Follows a request from the asking program to the running panel and back, on bytes and plain
// values alone. controlMessageFor() writes the request, controlMessageEnded() tells a reader when
// to stop, and parseControlMessage() gives the command or a refusal. For a status request,
// panelStatusOf() reads the state off a PanelDisplay, and statusReply() and parseStatusReply()
// carry it across. panelRequestOutcome() then turns the answer, or the lack of one, into text and
// an exit code. Each step is tested by itself, with no connection and no window.
struct MessageCase
{
    // Becomes part of the gtest name: letters, digits and underscores only, and no two rows alike.
    const char* name;
    QByteArray bytes;
    std::optional<ControlCommand> command; // taken as this command
    // Looked at only when command is empty, so the rows that are taken leave it at its default.
    Reason refusal = Reason::Malformed;    // or refused for this reason
};

// Test output then shows the row's name instead of its bytes, which run to thousands in one row.
void PrintTo(const MessageCase& c, std::ostream* out)
{
    *out << c.name;
}

class ControlMessage : public ::testing::TestWithParam<MessageCase>
{
};

// A refusal must carry a detail fit for one log line: not empty, no newline, at most 200
// characters. The bound matters because a refused message can be far longer, 4096 bytes in one
// row, so the detail cannot simply quote it.
TEST_P(ControlMessage, IsTakenOrRefusedForItsReason)
{
    const MessageCase& c = GetParam();
    const ControlRequest request = parseControlMessage(c.bytes);
    if (c.command) {
        // The streamed detail is read only when the check fails; on a message that was taken, this
        // std::get would throw.
        ASSERT_TRUE(std::holds_alternative<ControlCommand>(request))
            << std::get<ControlRefusal>(request).detail.toStdString();
        EXPECT_EQ(std::get<ControlCommand>(request), *c.command);
        return;
    }
    ASSERT_TRUE(std::holds_alternative<ControlRefusal>(request));
    const ControlRefusal& refusal = std::get<ControlRefusal>(request);
    EXPECT_EQ(refusal.reason, c.refusal) << refusal.detail.toStdString();
    EXPECT_FALSE(refusal.detail.isEmpty()) << "the log line says why";
    EXPECT_FALSE(refusal.detail.contains(QLatin1Char('\n'))) << "one log line";
    EXPECT_LE(refusal.detail.size(), 200) << "one short log line: " << refusal.detail.toStdString();
}

// The longest request taken, the newline included, and one byte more.
const QByteArray atTheLimit = QByteArray(ControlMessageLimit - 1, 'a') + '\n';
// This one ends in a newline too, so its length alone is wrong. The message at the limit is
// refused as an unknown command, which shows that it got past the length check.
const QByteArray overTheLimit = QByteArray(ControlMessageLimit, 'a') + '\n';

// The reasons have an order. Length comes first: 4096 bytes without a newline are Oversized, not
// Malformed. Then the shape: "SHOW" is Malformed because a command is one lower-case word. Only a
// well-formed word can be an UnknownCommand, as "sho" is, so a prefix is never completed. The row
// with a NUL passes its length of 6, since QByteArray would otherwise stop at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlMessage,
    ::testing::Values(
        MessageCase{"show", "show\n", ControlCommand::Show},
        MessageCase{"start", "start\n", ControlCommand::Start},
        MessageCase{"stop", "stop\n", ControlCommand::Stop},
        MessageCase{"quit", "quit\n", ControlCommand::Quit},
        MessageCase{"status", "status\n", ControlCommand::Status},
        MessageCase{"empty", "", std::nullopt, Reason::Malformed},
        MessageCase{"a_newline_alone", "\n", std::nullopt, Reason::Malformed},
        MessageCase{"no_newline", "show", std::nullopt, Reason::Malformed},
        MessageCase{"carriage_return", "show\r\n", std::nullopt, Reason::Malformed},
        MessageCase{"upper_case", "SHOW\n", std::nullopt, Reason::Malformed},
        MessageCase{"leading_blank", " show\n", std::nullopt, Reason::Malformed},
        MessageCase{"two_words", "show now\n", std::nullopt, Reason::Malformed},
        MessageCase{"two_requests", "show\nquit\n", std::nullopt, Reason::Malformed},
        MessageCase{"a_nul_inside", QByteArray("sh\0ow\n", 6), std::nullopt, Reason::Malformed},
        MessageCase{"bytes_beyond_ascii", "sh\xc3\xb6w\n", std::nullopt, Reason::Malformed},
        MessageCase{"a_prefix_of_a_command", "sho\n", std::nullopt, Reason::UnknownCommand},
        MessageCase{"a_command_and_more", "showme\n", std::nullopt, Reason::UnknownCommand},
        MessageCase{"unknown_command", "restart\n", std::nullopt, Reason::UnknownCommand},
        MessageCase{"unknown_at_the_limit", atTheLimit, std::nullopt, Reason::UnknownCommand},
        MessageCase{"one_byte_over_the_limit", overTheLimit, std::nullopt, Reason::Oversized},
        MessageCase{"oversized_without_newline", QByteArray(4096, 'x'), std::nullopt,
                    Reason::Oversized},
        // The activation token a second launch hands on with show, and only with show.
        MessageCase{"show_with_a_token", "show token=sway-7f3a_TIME123:4\n", ControlCommand::Show},
        MessageCase{"a_token_with_start", "start token=abc\n", std::nullopt, Reason::Malformed},
        MessageCase{"an_empty_token", "show token=\n", std::nullopt, Reason::Malformed},
        MessageCase{"a_token_of_two_words", "show token=a b\n", std::nullopt, Reason::Malformed},
        MessageCase{"a_token_beyond_ascii", "show token=\xc3\xb6\n", std::nullopt,
                    Reason::Malformed},
        MessageCase{"a_token_without_show", " token=abc\n", std::nullopt, Reason::Malformed}),
    [](const ::testing::TestParamInfo<MessageCase>& row) { return std::string(row.param.name); });

TEST(ControlMessageWords, EveryCommandsOwnBytesAreTakenBackAsIt)
{
    // The list is written by hand, so a new command has to be added here to be covered.
    for (ControlCommand command :
         {ControlCommand::Show, ControlCommand::Start, ControlCommand::Stop, ControlCommand::Quit,
          ControlCommand::Status}) {
        const ControlRequest request = parseControlMessage(controlMessageFor(command));
        ASSERT_TRUE(std::holds_alternative<ControlCommand>(request));
        EXPECT_EQ(std::get<ControlCommand>(request), command);
    }
}

TEST(ControlMessageWords, AnActivationTokenGoesWithShowAndComesBackWhole)
{
    // Wayland tokens are opaque words; an X startup id holds the host and a time stamp.
    for (const QByteArray& token : {QByteArray("0c1d9b4e-5f2a-4c11-9a0e-7d2b8e6f4a31"),
                                    QByteArray("xfce4-appfinder-1234-host.example-_TIME98765")}) {
        // Parsing gives the command alone; the token is read from the same bytes by
        // activationTokenIn(), so both must accept the message.
        const QByteArray message = controlMessageFor(ControlCommand::Show, token);
        ASSERT_TRUE(std::holds_alternative<ControlCommand>(parseControlMessage(message)));
        EXPECT_EQ(std::get<ControlCommand>(parseControlMessage(message)), ControlCommand::Show);
        EXPECT_EQ(activationTokenIn(message), token);
    }
    // A token no request can carry is left out rather than making the request unreadable.
    EXPECT_EQ(controlMessageFor(ControlCommand::Show, "two words"), QByteArray("show\n"));
    // Dropped here because the parser refuses a token on any command but show; sent along, it
    // would cost the user the stop.
    EXPECT_EQ(controlMessageFor(ControlCommand::Stop, "abc"), QByteArray("stop\n"));
    EXPECT_EQ(activationTokenIn("show\n"), QByteArray());
    // The whole message has to be valid first, so the answer is empty and not "a".
    EXPECT_EQ(activationTokenIn("show token=a b\n"), QByteArray()) << "refused, so no token";
}

// Tells a reader when it has enough bytes to parse, which is not the same as having a good
// request: a message past the limit has ended only because it will be refused.
TEST(ControlMessageWords, ARequestEndsAtItsNewlineOrPastTheLimit)
{
    EXPECT_FALSE(controlMessageEnded(""));
    EXPECT_FALSE(controlMessageEnded("sta"));
    EXPECT_TRUE(controlMessageEnded("status\n"));
    // Exactly the limit without a newline is still open. One byte more settles it as Oversized, so
    // a sender that never writes a newline cannot keep the reader waiting for one.
    EXPECT_FALSE(controlMessageEnded(QByteArray(ControlMessageLimit, 'a')));
    EXPECT_TRUE(controlMessageEnded(QByteArray(ControlMessageLimit + 1, 'a')));
}

TEST(StatusReply, GoesThereAndBackOnOneLine)
{
    const QDateTime since = QDateTime::fromString(QStringLiteral("2027-01-04T14:02:10+01:00"),
                                                  Qt::ISODate);
    const PanelStatus status{QStringLiteral("ready"), QStringLiteral("919800000001"), 12, true,
                             since, since.addSecs(600)};
    const QByteArray reply = statusReply(status);
    EXPECT_TRUE(reply.endsWith('\n'));
    EXPECT_EQ(reply.count('\n'), 1);
    EXPECT_TRUE(reply.contains(R"("since":"2027-01-04T14:02:10+01:00")")) << reply.data();
    EXPECT_TRUE(reply.contains(R"("next_restart":"2027-01-04T14:12:10+01:00")")) << reply.data();
    EXPECT_EQ(parseStatusReply(reply), status);
    // No restart waits, and an answer of an earlier panel names no times: both read as none.
    const PanelStatus none{QStringLiteral("stopped"), {}, 0, false, since, {}};
    EXPECT_TRUE(statusReply(none).contains(R"("next_restart":null)"));
    EXPECT_EQ(parseStatusReply(statusReply(none)), none);
    EXPECT_EQ(parseStatusReply(R"({"state":"ready","phone":"","sent":3,"window":"shown"})"),
              (PanelStatus{QStringLiteral("ready"), {}, 3, true, {}, {}}));
}

TEST(StatusReply, WhatIsNotOneIsRefused)
{
    // These fail in different ways: no JSON object, missing fields, a field of the wrong type, and
    // an object cut off before its closing brace. Types are not converted, so "sent" as the text
    // "3" is refused and not read as 3.
    const QByteArray replies[] = {
        "",
        "ok\n",
        "[1,2]\n",
        "{\"state\":\"ready\"}\n",
        "{\"state\":1,\"phone\":\"\",\"sent\":0,\"window\":\"shown\"}\n",
        "{\"state\":\"ready\",\"phone\":\"\",\"sent\":\"3\",\"window\":\"shown\"}\n",
        "{\"state\":\"ready\",\"phone\":\"\",\"sent\":3,\"window\":\"shown\"",
    };
    for (const QByteArray& reply : replies) {
        SCOPED_TRACE(reply.toStdString());
        EXPECT_FALSE(parseStatusReply(reply).has_value());
    }
}

// ---- The state read off what the panel shows -------------------------------------------------

PanelDisplay stopped()
{
    // A default PanelDisplay stands for the panel before any start and must read as "stopped" with
    // a count of 0.
    return PanelDisplay{};
}

// Start being unavailable is what sets this apart from stopped(). With no code and no ready tray
// image it reads as "starting"; pairing() and ready() build on it.
PanelDisplay running()
{
    PanelDisplay display;
    display.startAvailable = false;
    display.status = QStringLiteral("? Waiting for Session...");
    return display;
}

PanelDisplay pairing()
{
    PanelDisplay display = running();
    // The code and its visible flag are set together, as the only difference from running().
    display.qrCode = "2@abc";
    display.qrCodeVisible = true;
    return display;
}

PanelDisplay ready()
{
    PanelDisplay display = running();
    // The tray image is what marks the session as ready. Phone and count are given as the window's
    // own text, from which panelStatusOf() has to pick out 919800000001 and 42.
    display.trayImage = TrayImage::Ready;
    display.phoneLine = QStringLiteral("phone:919800000001");
    display.messageCount = QStringLiteral("No of Massage : 42");
    return display;
}

TEST(PanelStatusOf, ReadsTheStatePhoneAndCountTheWindowShows)
{
    struct Case
    {
        const char* name;
        PanelDisplay display;
        PanelStatus expected;
    };
    PanelDisplay stoppedAfterARun = ready();
    stoppedAfterARun.startAvailable = true;
    stoppedAfterARun.phoneLine.clear();
    stoppedAfterARun.trayImage = TrayImage::Offline;
    PanelDisplay oddCount = ready();
    oddCount.messageCount = QStringLiteral("No of Massage : lots");
    PanelDisplay askedAgain = ready();
    askedAgain.phoneLine = QStringLiteral("phone:919800000001       (120)");
    PanelDisplay otherReply = ready();
    otherReply.phoneLine = QStringLiteral("no phone yet");
    // A reply of thousands of bytes: the phone alone when it leads the JSON, else the shown
    // text cut short, so that the status always fits its answer.
    PanelDisplay longJson = ready();
    longJson.phoneLine =
        QStringLiteral("phone:919800000001,pad:") + QString(5000, QLatin1Char('p'));
    PanelDisplay longText = ready();
    longText.phoneLine = QString(5000, QLatin1Char('t'));
    PanelDisplay longPhone = ready();
    longPhone.phoneLine = QStringLiteral("phone:") + QString(5000, QLatin1Char('9'));
    PanelDisplay notAnswering = ready();
    notAnswering.serviceNotAnswering = true;
    notAnswering.trayImage = TrayImage::Offline;
    const Case cases[] = {
        {"before any start", stopped(), {QStringLiteral("stopped"), {}, 0, false, {}, {}}},
        {"launched, no code yet", running(), {QStringLiteral("starting"), {}, 0, false, {}, {}}},
        {"a pairing code shown", pairing(), {QStringLiteral("pairing"), {}, 0, false, {}, {}}},
        {"online", ready(), {QStringLiteral("ready"), QStringLiteral("919800000001"), 42, false, {}, {}}},
        {"stopped keeps the count it showed",
         stoppedAfterARun,
         {QStringLiteral("stopped"), {}, 42, false, {}, {}}},
        {"a count that is no number reads as none",
         oddCount,
         {QStringLiteral("ready"), QStringLiteral("919800000001"), 0, false, {}, {}}},
        {"the phone asked again, with the tick after it",
         askedAgain,
         {QStringLiteral("ready"), QStringLiteral("919800000001"), 42, false, {}, {}}},
        {"a phone reply of another shape is given as it is shown",
         otherReply,
         {QStringLiteral("ready"), QStringLiteral("no phone yet"), 42, false, {}, {}}},
        {"a long JSON reply gives its phone",
         longJson,
         {QStringLiteral("ready"), QStringLiteral("919800000001"), 42, false, {}, {}}},
        {"a long reply of another shape is cut",
         longText,
         {QStringLiteral("ready"), QString(64, QLatin1Char('t')), 42, false, {}, {}}},
        {"a long phone is cut",
         longPhone,
         {QStringLiteral("ready"), QString(64, QLatin1Char('9')), 42, false, {}, {}}},
        {"a ready session whose bot does not answer keeps its last phone",
         notAnswering,
         {QStringLiteral("not-answering"), QStringLiteral("919800000001"), 42, false, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panelStatusOf(c.display, false), c.expected);
    }
    EXPECT_TRUE(panelStatusOf(stopped(), true).windowShown);
}

// ---- What the asking program writes ------------------------------------------------------------

TEST(PanelRequestOutcome, EachAnswerGivesItsTextAndExitCode)
{
    const QByteArray readyReply =
        statusReply({QStringLiteral("ready"), QStringLiteral("919800000001"), 7, false, {}, {}});
    // Since when, in words as well; a restart that waits, at its time.
    const QDateTime since = QDateTime::currentDateTime().addSecs(-(2 * 3600 + 5 * 60 + 30));
    const QDateTime next = since.addSecs(3 * 3600);
    const QByteArray waitingReply =
        statusReply({QStringLiteral("stopped"), {}, 7, false, since, next});
    const auto local = [](const QDateTime& time) {
        return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    };
    const auto iso = [](const QDateTime& time) {
        return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
    };
    struct Case
    {
        const char* name;
        AskPanel ask;
        std::variant<QByteArray, ControlFailure> answer;
        int exitCode;
        QString text;
        bool toStandardError;
    };
    const Case cases[] = {
        {"no panel runs",
         {ControlCommand::Start},
         ControlFailure::NoPanel,
         NoPanelRunning,
         QStringLiteral("quillon-control: no panel is running\n"),
         true},
        {"no panel runs, for status too",
         {ControlCommand::Status, true},
         ControlFailure::NoPanel,
         NoPanelRunning,
         QStringLiteral("quillon-control: no panel is running\n"),
         true},
        {"the panel did not answer",
         {ControlCommand::Stop},
         ControlFailure::NoAnswer,
         PanelDidNotAnswer,
         QStringLiteral("quillon-control: the running panel does not answer\n"),
         true},
        {"done", {ControlCommand::Quit}, QByteArray(ControlDone), 0, QString(), false},
        {"status as text",
         {ControlCommand::Status},
         readyReply,
         0,
         QStringLiteral("state: ready\nphone: 919800000001\nsent: 7\n"),
         false},
        {"status as JSON",
         {ControlCommand::Status, true},
         readyReply,
         0,
         QStringLiteral("{\"next_restart\":null,\"phone\":\"919800000001\",\"sent\":7,"
                        "\"since\":null,\"state\":\"ready\"}\n"),
         false},
        {"status as text, since when and the next restart",
         {ControlCommand::Status},
         waitingReply,
         0,
         QStringLiteral("state: stopped\nphone: \nsent: 7\nsince: %1 (2 h 5 min ago)\n"
                        "next restart: %2\n")
             .arg(local(since), local(next)),
         false},
        {"status as JSON, since when and the next restart",
         {ControlCommand::Status, true},
         waitingReply,
         0,
         QStringLiteral("{\"next_restart\":\"%2\",\"phone\":\"\",\"sent\":7,\"since\":\"%1\","
                        "\"state\":\"stopped\"}\n")
             .arg(iso(since), iso(next)),
         false},
        {"a status answer that is not one",
         {ControlCommand::Status},
         QByteArray("ok\n"),
         PanelDidNotAnswer,
         QStringLiteral("quillon-control: the running panel's answer was not understood\n"),
         true},
        {"another answer than done",
         {ControlCommand::Show},
         QByteArray("maybe\n"),
         PanelDidNotAnswer,
         QStringLiteral("quillon-control: the running panel's answer was not understood\n"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExitNow outcome = panelRequestOutcome(c.ask, c.answer);
        EXPECT_EQ(outcome.exitCode, c.exitCode);
        EXPECT_EQ(outcome.text, c.text);
        EXPECT_EQ(outcome.toStandardError, c.toStandardError);
    }
    // Where the lock names the running panel, so does the complaint that it does not answer.
    const ExitNow hung =
        panelRequestOutcome({ControlCommand::Status}, ControlFailure::NoAnswer, 4242);
    EXPECT_EQ(hung.exitCode, PanelDidNotAnswer);
    EXPECT_EQ(hung.text,
              QStringLiteral("quillon-control: the running panel (pid 4242) does not answer\n"));
}

} // namespace
} // namespace quillon
