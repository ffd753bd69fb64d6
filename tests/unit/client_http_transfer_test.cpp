// A failed transfer as the user reads it in a box: sign position, code, CR LF, description. The
// transfers themselves, against a real server, are in integration/.
#include "client/http_transfer.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(failureText, PutsTheSignPositionBeforeTheCodeAndCrLfBeforeTheDescription)
{
    struct Case
    {
        TransferFailure failure;
        const char* expected;
    };
    const Case cases[] = {
        {{111, QStringLiteral("Connection refused")}, " 111\r\nConnection refused"},
        {{7, QStringLiteral("Couldn't connect to server")}, " 7\r\nCouldn't connect to server"},
        {{0, QString()}, " 0\r\n"},
        {{-5, QStringLiteral("Access denied")}, "-5\r\nAccess denied"},
        {{-2147012894, QStringLiteral("The operation timed out")},
         "-2147012894\r\nThe operation timed out"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(failureText(row.failure), QString::fromUtf8(row.expected));
    }
}

} // namespace
} // namespace quillon
