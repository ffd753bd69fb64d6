/*
 * Decodes each argv entry from the locale's 8-bit encoding, keeping argv's order.
 */
#include "launch/program_arguments.h"

namespace quillon {

QStringList programArguments(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace quillon
