// The poll of the bot's files: what a folder's markers and counter read as, including files that
// are not what they should be, which pairing code counts as new, and that the deletions take
// exactly the run's markers. Files only: no bot, no process, no socket.
#include "permissions_enforced.h"
#include "qt_printers.h"
#include "temp_app_folder.h"

#include "bot/contract.h"
#include "core/bot_file_poll.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quillon {
namespace {

using test::PermissionsEnforced;
using test::TempAppFolder;

const QString Qr = QStringLiteral("qr.txt");
const QString Ready = QStringLiteral("ws.txt");
const QString Start = QStringLiteral("start.txt");
const QString Counter = QStringLiteral("log/message-counter.txt");

// What a row puts at a name in the folder.
enum class Kind {
    Text,       // a regular file with the row's content
    Unreadable, // a regular file with the row's content that its reader may not open
    Folder,     // a folder holding a file
    Fifo,       // a FIFO with no writer: a reader that opened it blocking would hang this test
};

struct Planted
{
    QString name;
    Kind kind;
    QByteArray content;
};

Planted text(const QString& name, const QByteArray& content)
{
    return {name, Kind::Text, content};
}
Planted unreadable(const QString& name, const QByteArray& content)
{
    return {name, Kind::Unreadable, content};
}
Planted folder(const QString& name)
{
    return {name, Kind::Folder, {}};
}
Planted fifo(const QString& name)
{
    return {name, Kind::Fifo, {}};
}

void plant(const TempAppFolder& app, const Planted& file)
{
    switch (file.kind) {
    case Kind::Text:
        app.write(file.name, file.content);
        break;
    case Kind::Unreadable:
        app.write(file.name, file.content);
        ASSERT_TRUE(QFile::setPermissions(app.file(file.name), QFile::Permissions()));
        break;
    case Kind::Folder:
        app.write(file.name + QStringLiteral("/inside"), "x");
        break;
    case Kind::Fifo:
        ASSERT_TRUE(QDir().mkpath(QFileInfo(app.file(file.name)).path()));
        ASSERT_EQ(::mkfifo(QFile::encodeName(app.file(file.name)).constData(), 0600), 0);
        break;
    }
}

// A counter whose last line is longer than any count: garbage, not a count.
const QByteArray OverlongLine = "1\n" + QByteArray(LargestMarkerText + 1, '7');

struct FolderCase
{
    const char* name;
    std::vector<Planted> files;
    // What the poll reports.
    QString startMarkerName;
    std::optional<QByteArray> pairingCode;
    bool ready;
    LastLine count;
};

std::ostream& operator<<(std::ostream& out, const FolderCase& row)
{
    return out << row.name;
}

const LastLine NoCount{LastLine::Status::Unreadable, {}};
const LastLine NoLines{LastLine::Status::NoLines, {}};
LastLine count(const QByteArray& line)
{
    return {LastLine::Status::Found, line};
}

class BotFilePollReads : public testing::TestWithParam<FolderCase>
{
protected:
    TempAppFolder app;
    BotFilePoll poll{app.path()};
};

TEST_P(BotFilePollReads, WhatTheFolderSaysNow)
{
    const FolderCase& row = GetParam();
    for (const Planted& file : row.files)
        plant(app, file);

    // Root reads anything: the unreadable rows need the permissions a user has.
    const PermissionsEnforced asAUser;
    const BotMarkers markers = poll.readMarkers();
    EXPECT_EQ(markers.startMarkerName, row.startMarkerName);
    EXPECT_EQ(markers.started(), !row.startMarkerName.isEmpty());
    EXPECT_EQ(markers.pairingCode, row.pairingCode);
    EXPECT_EQ(markers.ready, row.ready);
    EXPECT_EQ(poll.isPresent(BotMarker::Ready), row.ready);

    const LastLine last = poll.readMessageCount();
    EXPECT_EQ(last.status, row.count.status);
    EXPECT_EQ(last.text, row.count.text);
}

const QByteArray Code = "2@Kx9v/abc+def==,ZmFrZQ==,cHVi==,c2Vj==";

INSTANTIATE_TEST_SUITE_P(
    Folders, BotFilePollReads,
    testing::Values(
        FolderCase{"no_files", {}, {}, std::nullopt, false, NoCount},
        FolderCase{"code_only", {text(Qr, Code)}, {}, Code, false, NoCount},
        FolderCase{"code_and_ready", {text(Qr, Code), text(Ready, "")}, {}, Code, true, NoCount},
        FolderCase{"ready_only", {text(Ready, "")}, {}, std::nullopt, true, NoCount},
        FolderCase{"start_only", {text(Start, "")}, Start, std::nullopt, false, NoCount},
        FolderCase{"all_three_markers",
                   {text(Start, "1"), text(Qr, Code), text(Ready, "1")},
                   Start,
                   Code,
                   true,
                   NoCount},
        // The code is the file's bytes as stored, its line ending included.
        FolderCase{"code_with_its_line_ending",
                   {text(Qr, Code + "\r\n")},
                   {},
                   Code + "\r\n",
                   false,
                   NoCount},
        FolderCase{"empty_code_file", {text(Qr, "")}, {}, QByteArray(), false, NoCount},
        FolderCase{"code_at_its_size_limit",
                   {text(Qr, QByteArray(LargestMarkerText, 'c'))},
                   {},
                   QByteArray(LargestMarkerText, 'c'),
                   false,
                   NoCount},
        FolderCase{"code_past_its_size_limit",
                   {text(Qr, QByteArray(LargestMarkerText + 1, 'c'))},
                   {},
                   std::nullopt,
                   false,
                   NoCount},
        FolderCase{"unreadable_code", {unreadable(Qr, Code)}, {}, std::nullopt, false, NoCount},
        FolderCase{"fifo_for_each_marker",
                   {fifo(Start), fifo(Qr), fifo(Ready)},
                   {},
                   std::nullopt,
                   false,
                   NoCount},
        FolderCase{"folder_for_each_marker",
                   {folder(Start), folder(Qr), folder(Ready)},
                   {},
                   std::nullopt,
                   false,
                   NoCount},
        FolderCase{"counter_of_several_lines",
                   {text(Counter, "3\n4\n15\n")},
                   {},
                   std::nullopt,
                   false,
                   count("15")},
        FolderCase{"counter_without_final_line_ending",
                   {text(Counter, "3\r\n4\r\n16")},
                   {},
                   std::nullopt,
                   false,
                   count("16")},
        FolderCase{"counter_ending_in_a_blank_line",
                   {text(Counter, "3\n\n")},
                   {},
                   std::nullopt,
                   false,
                   count("")},
        FolderCase{"empty_counter", {text(Counter, "")}, {}, std::nullopt, false, NoLines},
        FolderCase{
            "unreadable_counter", {unreadable(Counter, "3\n")}, {}, std::nullopt, false, NoCount},
        FolderCase{"counter_with_an_overlong_last_line",
                   {text(Counter, OverlongLine)},
                   {},
                   std::nullopt,
                   false,
                   NoCount},
        FolderCase{"fifo_for_the_counter", {fifo(Counter)}, {}, std::nullopt, false, NoCount},
        FolderCase{"folder_for_the_counter", {folder(Counter)}, {}, std::nullopt, false, NoCount}),
    [](const auto& row) { return std::string(row.param.name); });

// One round of the pairing code's log bookkeeping: the folder's code before the read (none:
// no file), or the start of a new run; and whether the read calls the code new.
struct CodeStep
{
    enum { Read, NewRun } what;
    std::optional<QByteArray> code;
    bool isNew;
};

CodeStep readCode(std::optional<QByteArray> code, bool isNew)
{
    return {CodeStep::Read, std::move(code), isNew};
}
CodeStep newRun()
{
    return {CodeStep::NewRun, std::nullopt, false};
}

struct CodeCase
{
    const char* name;
    std::vector<CodeStep> steps;
};

std::ostream& operator<<(std::ostream& out, const CodeCase& row)
{
    return out << row.name;
}

class BotFilePollCodes : public testing::TestWithParam<CodeCase>
{
protected:
    TempAppFolder app;
    BotFilePoll poll{app.path()};
};

TEST_P(BotFilePollCodes, ACodeIsNewOncePerDistinctCodeInARun)
{
    const std::vector<CodeStep>& steps = GetParam().steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const CodeStep& step = steps[i];
        if (step.what == CodeStep::NewRun) {
            poll.forgetPairingCode();
            continue;
        }
        if (step.code)
            app.write(Qr, *step.code);
        else
            QFile::remove(app.file(Qr));
        const BotMarkers markers = poll.readMarkers();
        EXPECT_EQ(markers.pairingCode, step.code);
        EXPECT_EQ(markers.pairingCodeIsNew, step.isNew);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, BotFilePollCodes,
    testing::Values(
        CodeCase{"the_same_code_is_new_once",
                 {readCode("2@a", true), readCode("2@a", false), readCode("2@a", false)}},
        CodeCase{"each_code_the_bot_turns_to_is_new",
                 {readCode("2@a", true), readCode("2@b", true), readCode("2@a", true)}},
        CodeCase{"a_code_back_after_a_round_without_one_is_not_new",
                 {readCode("2@a", true), readCode(std::nullopt, false), readCode("2@a", false)}},
        CodeCase{"a_new_run_sees_the_last_code_anew",
                 {readCode("2@a", true), newRun(), readCode("2@a", true)}},
        // An empty file reads as an empty code, which differs from no code read only once
        // another code was read before it.
        CodeCase{"an_empty_code_is_new_only_after_another",
                 {readCode("", false), readCode("2@a", true), readCode("", true)}}),
    [](const auto& row) { return std::string(row.param.name); });

// What the deletions must leave: everything but the markers of a run.
const QStringList Kept = {
    QStringLiteral("conf.ini"), Counter, QStringLiteral(".wwebjs_auth/session/Default/Cookies"),
    QStringLiteral(".wwebjs_cache/index.html"), QString::fromLatin1(contract::BotImageName)};

struct RemovalCase
{
    const char* name;
    std::function<void(BotFilePoll&)> act;
    QStringList removed; // of the three markers
};

std::ostream& operator<<(std::ostream& out, const RemovalCase& row)
{
    return out << row.name;
}

class BotFilePollRemoves : public testing::TestWithParam<RemovalCase>
{
protected:
    TempAppFolder app;
    BotFilePoll poll{app.path()};
};

TEST_P(BotFilePollRemoves, ExactlyTheRunsMarkers)
{
    const RemovalCase& row = GetParam();
    for (const QString& name : Kept + QStringList{Qr, Ready, Start})
        app.write(name, "kept");

    row.act(poll);

    for (const QString& name : Kept)
        EXPECT_TRUE(app.exists(name)) << name.toStdString();
    for (const QString& marker : {Qr, Ready, Start})
        EXPECT_EQ(app.exists(marker), !row.removed.contains(marker)) << marker.toStdString();
}

void expectRemoved(BotFilePoll& poll, BotMarker marker)
{
    EXPECT_EQ(poll.remove(marker), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Actions, BotFilePollRemoves,
    testing::Values(
        RemovalCase{
            "clearing_the_run", [](BotFilePoll& poll) { poll.clearRunMarkers(); }, {Qr, Ready}},
        RemovalCase{"the_pairing_code",
                    [](BotFilePoll& poll) { expectRemoved(poll, BotMarker::PairingCode); },
                    {Qr}},
        RemovalCase{"the_ready_marker",
                    [](BotFilePoll& poll) { expectRemoved(poll, BotMarker::Ready); },
                    {Ready}},
        RemovalCase{"the_start_marker",
                    [](BotFilePoll& poll) { expectRemoved(poll, BotMarker::Start); },
                    {Start}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(BotFilePollRemoval, WhatIsNoMarkerIsLeftAlone)
{
    TempAppFolder app;
    BotFilePoll poll(app.path());
    // Absent: nothing to do, nothing to report.
    EXPECT_EQ(poll.remove(BotMarker::Start), std::nullopt);
    // A folder of a marker's name is no marker: neither it nor what it holds is deleted.
    plant(app, folder(Qr));
    plant(app, fifo(Ready));
    poll.clearRunMarkers();
    EXPECT_EQ(poll.remove(BotMarker::PairingCode), std::nullopt);
    EXPECT_TRUE(app.exists(Qr + QStringLiteral("/inside")));
    EXPECT_TRUE(app.exists(Ready));
}

TEST(BotFilePollRemoval, AMarkerThatStaysSaysWhy)
{
    TempAppFolder app;
    BotFilePoll poll(app.path());
    app.write(Start, "");
    const QFile::Permissions writable = QFile::permissions(app.path());
    ASSERT_TRUE(QFile::setPermissions(app.path(), QFile::ReadOwner | QFile::ExeOwner));
    std::optional<QString> reason;
    {
        const PermissionsEnforced asAUser;
        reason = poll.remove(BotMarker::Start);
    }
    QFile::setPermissions(app.path(), writable);
    ASSERT_TRUE(reason.has_value());
    EXPECT_FALSE(reason->isEmpty());
    EXPECT_TRUE(app.exists(Start));
    EXPECT_EQ(poll.path(BotMarker::Start), app.file(Start));
}

} // namespace
} // namespace quillon
