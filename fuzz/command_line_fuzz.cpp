// The program's arguments: the input is the argument vector, each argument ended by a NUL (the
// program's own path first, as in argv). Whatever they hold, the outcome is to run in an
// existing folder given as a clean absolute path, or to end at once with a text that ends in a
// line break: 0 on standard output for --help and --version, 2 on standard error for a mistake,
// named by the program, on one line unless an argument brings line breaks of its own.
#include "launch/command_line.h"

#include "fuzz_check.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>

namespace {

using quillon::fuzz::printable;

// The current folder the arguments are read from: it holds a folder "bot" and a file "file", so
// that relative arguments can name a folder, a file or nothing.
const QString& currentFolder()
{
    static QTemporaryDir dir;
    static const bool made = dir.isValid() && QDir(dir.path()).mkpath(QStringLiteral("bot")) &&
                             QFile(dir.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
    if (!made) {
        std::fprintf(stderr, "no temporary folder\n");
        std::exit(2);
    }
    static const QString path = dir.path();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Qt's parser reads the application's name and the like from the application object.
    static QCoreApplication app(*argc, *argv);
    currentFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QStringList arguments;
    std::string context = "arguments";
    bool lineBreakGiven = false;
    const char* const bytes = reinterpret_cast<const char*>(data);
    for (std::size_t start = 0; start < size;) {
        std::size_t end = start;
        while (end < size && bytes[end] != '\0')
            ++end;
        const std::string argument(bytes + start, end - start);
        arguments +=
            QString::fromLocal8Bit(argument.data(), static_cast<qsizetype>(argument.size()));
        context += " '" + printable(argument) + "'";
        lineBreakGiven = lineBreakGiven || argument.find_first_of("\r\n") != std::string::npos;
        start = end + 1;
    }

    const quillon::CommandLineOutcome outcome =
        quillon::readCommandLine(arguments, currentFolder());

    if (const auto* run = std::get_if<quillon::RunPanel>(&outcome)) {
        context += ": run in '" + printable(run->appFolder.toStdString()) + "'";
        if (run->appFolder.isEmpty())
            return 0;
        FUZZ_EXPECT(QDir::isAbsolutePath(run->appFolder), context);
        FUZZ_EXPECT(QDir::cleanPath(run->appFolder) == run->appFolder, context);
        FUZZ_EXPECT(QFileInfo(run->appFolder).isDir(), context);
        return 0;
    }
    const auto& exit = std::get<quillon::ExitNow>(outcome);
    context +=
        ": exit " + std::to_string(exit.exitCode) + " '" + printable(exit.text.toStdString()) + "'";
    FUZZ_EXPECT(exit.text.endsWith(QLatin1Char('\n')), context);
    if (exit.exitCode == 0) {
        FUZZ_EXPECT(!exit.toStandardError, context);
    } else {
        FUZZ_EXPECT(exit.exitCode == quillon::CommandLineMistake && exit.toStandardError, context);
        FUZZ_EXPECT(exit.text.startsWith(QStringLiteral("quillon-control: ")), context);
        if (!lineBreakGiven)
            FUZZ_EXPECT(exit.text.count(QLatin1Char('\n')) == 1 && !exit.text.contains(u'\r'),
                        context);
    }
    return 0;
}
