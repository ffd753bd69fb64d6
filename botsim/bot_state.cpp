/*
 * Turns a Stage into a fixed lower-case word, with "unknown" for a value outside the enumeration.
 */
#include "bot_state.h"

namespace quillon::botsim {

const char* stageName(Stage stage)
{
    switch (stage) {
    case Stage::Starting:
        return "starting";
    case Stage::Pairing:
        return "pairing";
    case Stage::Ready:
        return "ready";
    }
    return "unknown";
}

} // namespace quillon::botsim
