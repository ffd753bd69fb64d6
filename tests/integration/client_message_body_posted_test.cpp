// Send bodies posted to a real loopback server parse back there to the texts they were made
// of: what the bot's server receives is what the user typed.
#include "client/http_transfer.h"
#include "client/message_body.h"

#include "loopback_server.h"
#include "random_message_text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace quillon {
namespace {

using test::expectParsesBackTo;
using test::randomText;
using test::testSeed;

TEST(SendMessageBodyRoundTrip, PostedBodiesParseBackOnTheServer)
{
    const std::uint32_t seed = testSeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (QUILLON_TEST_SEED repeats it)");
    std::mt19937 random(seed);
    test::LoopbackServer server;
    server.reply("/send", 200, "success");

    constexpr int Posts = 50;
    std::vector<std::pair<QString, QString>> sent;
    for (int i = 0; i < Posts; ++i) {
        sent.emplace_back(randomText(random), randomText(random));
        const TransferResult result = httpPostJson(
            server.url("/send"), sendMessageBody(sent.back().first, sent.back().second));
        ASSERT_TRUE(std::holds_alternative<TransferReply>(result)) << "post " << i << " failed";
    }

    const std::vector<test::RecordedRequest> received = server.requests();
    ASSERT_EQ(received.size(), static_cast<std::size_t>(Posts));
    for (int i = 0; i < Posts && !HasFailure(); ++i) {
        SCOPED_TRACE("post " + std::to_string(i));
        expectParsesBackTo(received[static_cast<std::size_t>(i)].body,
                           sent[static_cast<std::size_t>(i)].first,
                           sent[static_cast<std::size_t>(i)].second);
    }
}

} // namespace
} // namespace quillon
