/*
 * Writes the command line's texts to the standard streams in the local 8-bit encoding, flushing
 * each at once, and sends message box texts to standard error.
 */
#include "launch/command_line_output.h"

#include "base/message_box.h"

#include <cstdio>

namespace quillon {
namespace {

void write(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

void presentCommandLineText(const QString& text, bool mistake)
{
    write(mistake ? stderr : stdout, text);
}

void installSystemMessageBoxes()
{
    setMessageBoxPresenter(
        [](const QString& text, BoxIcon, BoxKind) { write(stderr, text + QLatin1Char('\n')); });
}

} // namespace quillon
