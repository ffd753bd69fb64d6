#pragma once
// A file the fuzz targets write each input into, for the readers that take a path. One private
// folder per process (under TMPDIR: the runner points it at memory), removed at exit.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace quillon::fuzz {

class ScratchFile final
{
public:
    explicit ScratchFile(const QString& name) : path_(folder().filePath(name)) {}

    const QString& path() const { return path_; }

    // Replaces the file's content with exactly `bytes`; a failure here is the machine's, not
    // the reader's, and ends the run.
    void write(const QByteArray& bytes) const
    {
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path_));
            std::exit(2);
        }
    }

private:
    static QTemporaryDir& folder()
    {
        static QTemporaryDir dir;
        if (!dir.isValid()) {
            std::fprintf(stderr, "no temporary folder\n");
            std::exit(2);
        }
        return dir;
    }

    QString path_;
};

} // namespace quillon::fuzz
