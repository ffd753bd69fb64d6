// The launch's token: taken out of the environment (so that neither Qt nor the bot finds it),
// the Wayland one first; and the X11 message that ends a launch, byte for byte as the
// startup-notification protocol reads it.
#include "launch/launch_token.h"
#include "platform/startup_notification.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillon {
namespace {

// A case's name as gtest takes it: its words joined by underscores.
std::string caseName(std::string name)
{
    for (char& c : name)
        if (c == ' ')
            c = '_';
    return name;
}

struct TokenCase
{
    const char* name;
    std::optional<QByteArray> wayland; // XDG_ACTIVATION_TOKEN, unset when empty
    std::optional<QByteArray> x11;     // DESKTOP_STARTUP_ID
    QByteArray taken;
};

void PrintTo(const TokenCase& c, std::ostream* out)
{
    *out << c.name;
}

class LaunchToken : public ::testing::TestWithParam<TokenCase>
{
protected:
    void SetUp() override
    {
        for (const char* name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"})
            if (qEnvironmentVariableIsSet(name))
                saved_.push_back({name, qgetenv(name)});
    }
    void TearDown() override
    {
        qunsetenv("XDG_ACTIVATION_TOKEN");
        qunsetenv("DESKTOP_STARTUP_ID");
        for (const auto& [name, value] : saved_)
            qputenv(name, value);
    }

private:
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

TEST_P(LaunchToken, IsTakenAndLeavesNeitherVariableBehind)
{
    const TokenCase& c = GetParam();
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
    if (c.wayland)
        qputenv("XDG_ACTIVATION_TOKEN", *c.wayland);
    if (c.x11)
        qputenv("DESKTOP_STARTUP_ID", *c.x11);

    EXPECT_EQ(takeLaunchToken(), c.taken);
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("DESKTOP_STARTUP_ID"));
    EXPECT_EQ(takeLaunchToken(), QByteArray()) << "taken once: nothing is left for the bot";
}

INSTANTIATE_TEST_SUITE_P(
    Table, LaunchToken,
    ::testing::Values(TokenCase{"none", std::nullopt, std::nullopt, {}},
                      TokenCase{"wayland", QByteArray("w-1"), std::nullopt, "w-1"},
                      TokenCase{"x11", std::nullopt, QByteArray("xfce4-panel-42_TIME9"),
                                "xfce4-panel-42_TIME9"},
                      // GNOME and KDE on Wayland give both; the compositor's is the one to spend.
                      TokenCase{"both", QByteArray("w-2"), QByteArray("x-2"), "w-2"},
                      // An empty Wayland variable is no token: the X11 one is used, and both go.
                      TokenCase{"empty wayland", QByteArray(""), QByteArray("x-3"), "x-3"}),
    [](const auto& tested) { return caseName(tested.param.name); });

struct MessageCase
{
    const char* name;
    QByteArray id;
    QByteArray message; // without the NUL that ends it
};

class StartupRemoveMessage : public ::testing::TestWithParam<MessageCase>
{
};

TEST_P(StartupRemoveMessage, IsTheProtocolsRemoveWithItsNul)
{
    const MessageCase& c = GetParam();
    EXPECT_EQ(startupRemoveMessage(c.id), c.message + '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartupRemoveMessage,
    ::testing::Values(MessageCase{"plain", "xfce4-panel/1234-0-host_TIME56789",
                                  "remove: ID=xfce4-panel/1234-0-host_TIME56789"},
                      MessageCase{"blank", "my launcher_TIME1", "remove: ID=\"my launcher_TIME1\""},
                      MessageCase{"quote", "a\"b", "remove: ID=a\\\"b"},
                      MessageCase{"backslash", "a\\b", "remove: ID=a\\\\b"},
                      MessageCase{"blank and quote", "a \"b\"", "remove: ID=\"a \\\"b\\\"\""}),
    [](const auto& tested) { return caseName(tested.param.name); });

} // namespace
} // namespace quillon
