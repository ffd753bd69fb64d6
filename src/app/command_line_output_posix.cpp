/*
 * Prints command-line text in the locale's encoding.
 */
#include "app/command_line_output.h"

#include <cstdio>

namespace quillon {

void presentCommandLineText(const QString& text, bool mistake)
{
    std::FILE* stream = mistake ? stderr : stdout;
    // The converted temporary bytes live until fputs returns.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace quillon
