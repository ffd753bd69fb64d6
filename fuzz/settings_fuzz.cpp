// conf.ini as the panel reads it: any bytes in the file give the reader an answer (never a crash
// or a hang) that obeys its rules, and the "is it 1" rule agrees with a reading of the number by
// the C library on that answer and on the raw bytes.
#include "core/settings.h"
#include "platform/ini_reader.h"

#include "fuzz_check.h"
#include "scratch_file.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cerrno>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using quillon::fuzz::printable;

bool isBlank(char32_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char32_t c)
{
    return c >= '0' && c <= '9';
}

// The number rule written out once more, from its description: blanks around it, an optional
// sign, digits with an optional fraction (or a fraction alone), an optional exponent; then
// strtod in the C locale decides whether it is 1.
bool referenceIsOne(const QString& value)
{
    std::u32string text;
    for (const char32_t c : value.toUcs4())
        text += c;
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    std::string number;
    std::size_t at = begin;
    const auto take = [&] { number += static_cast<char>(text[at++]); };
    if (at < end && (text[at] == '+' || text[at] == '-'))
        take();
    std::size_t digits = 0;
    while (at < end && isDigit(text[at]))
        take(), ++digits;
    if (at < end && text[at] == '.') {
        take();
        while (at < end && isDigit(text[at]))
            take(), ++digits;
    }
    if (digits == 0)
        return false;
    if (at < end && (text[at] == 'e' || text[at] == 'E')) {
        take();
        if (at < end && (text[at] == '+' || text[at] == '-'))
            take();
        std::size_t exponent = 0;
        while (at < end && isDigit(text[at]))
            take(), ++exponent;
        if (exponent == 0)
            return false;
    }
    if (at != end)
        return false;
    return std::strtod(number.c_str(), nullptr) == 1.0;
}

void checkIsOne(const QString& value, const std::string& context)
{
    FUZZ_EXPECT(quillon::isNumericOne(value) == referenceIsOne(value),
                context + ": isNumericOne('" + printable(value.toStdString()) + "') is " +
                    (quillon::isNumericOne(value) ? "true" : "false"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::setlocale(LC_ALL, "C");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const quillon::fuzz::ScratchFile settings(QStringLiteral("conf.ini"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    settings.write(bytes);
    const std::string context = "conf.ini '" + printable(bytes.toStdString()) + "'";

    const QString missing = QStringLiteral("missing");
    for (const char* key : {"Autostrat", "AutoRestart"}) {
        const QString value = quillon::readIniValue(settings.path(), QStringLiteral("quillon"),
                                                    QString::fromLatin1(key), missing);
        FUZZ_EXPECT(value.size() <= 254, context);
        if (bytes.contains('\0'))
            FUZZ_EXPECT(value == missing, context);
        checkIsOne(value, context);
    }
    checkIsOne(QString::fromUtf8(bytes), context);
    return 0;
}
