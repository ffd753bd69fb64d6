#pragma once
// A shell script written where a test needs a program: a bot that misbehaves in one exact way.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

namespace quillon::test {

// `body` after a "#!/bin/sh" line, at `path`, executable by its owner alone; returns `path`.
inline QString writeScript(const QString& path, const QByteArray& body)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("#!/bin/sh\n" + body);
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace quillon::test
