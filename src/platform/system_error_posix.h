#pragma once
// An errno value in the system's words, for messages and the log.

#include <QString>

#include <cstring>

namespace quillon {

inline QString systemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace quillon
