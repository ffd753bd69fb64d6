#pragma once
// The stand-in bot's knobs for one test: set in the environment while the object lives, so that
// the bot the test starts inherits them, and removed after.

#include <QByteArray>
#include <QtGlobal>

#include <initializer_list>
#include <utility>
#include <vector>

namespace quillon::test {

class BotKnobs final
{
public:
    BotKnobs(std::initializer_list<std::pair<const char*, const char*>> knobs)
    {
        for (const auto& [name, value] : knobs) {
            qputenv(name, QByteArray(value));
            names_.push_back(name);
        }
    }
    ~BotKnobs()
    {
        for (const char* name : names_)
            qunsetenv(name);
    }
    BotKnobs(const BotKnobs&) = delete;
    BotKnobs& operator=(const BotKnobs&) = delete;

private:
    std::vector<const char*> names_;
};

} // namespace quillon::test
