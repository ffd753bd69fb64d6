#include "launch/program_arguments.h"

#include <windows.h>

#include <shellapi.h>

namespace quillon {

QStringList programArguments(int argc, char** argv)
{
    // The same splitting rules as the C runtime's (quotes, backslashes), in UTF-16.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) {
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        return arguments;
    }
    QStringList arguments;
    for (int i = 0; i < count; ++i)
        arguments << QString::fromWCharArray(wide[i]);
    LocalFree(wide);
    return arguments;
}

} // namespace quillon
