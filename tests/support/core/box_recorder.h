#pragma once
// Records every message box the program asks for instead of showing it, so that no test blocks
// on a modal box and each can read what the user would have been told.

#include "base/message_box.h"

#include <QString>

#include <functional>
#include <vector>

namespace quillon::test {

// Presents the boxes for as long as it lives; afterwards boxes are dropped.
class BoxRecorder final
{
public:
    struct Box
    {
        QString text;
        BoxIcon icon;
    };

    BoxRecorder()
    {
        setMessageBoxPresenter([this](const QString& text, BoxIcon icon) {
            boxes.push_back({text, icon});
            if (whileShown)
                whileShown();
        });
    }
    ~BoxRecorder() { setMessageBoxPresenter({}); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<Box> boxes;
    // Runs while a box "is on screen": lets a test act in the middle of whatever asked for the
    // box, as the event loop of a real modal box lets timers and clicks through.
    std::function<void()> whileShown;
};

} // namespace quillon::test
