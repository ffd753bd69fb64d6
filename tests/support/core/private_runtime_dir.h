#pragma once
// A private runtime folder for a test run: Qt wants one with mode 0700, and the single-instance
// lock lives there, so tests never meet the lock of a panel the developer is running.

#include <QFile>
#include <QTemporaryDir>

namespace quillon::test {

class PrivateRuntimeDir final
{
public:
    PrivateRuntimeDir()
    {
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
    }

private:
    QTemporaryDir dir_;
};

} // namespace quillon::test
