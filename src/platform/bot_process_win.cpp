// What the panel does for the children of its bot on Windows, at its start: nothing. The job
// object keeps the bot's tree together and ends it with the panel (process_tree_win.cpp), and a
// process that ends leaves nothing behind for anyone to reap.
#include "platform/bot_process.h"

namespace quillon {

void adoptOrphanedDescendants() {}

void reapAdoptedChildren() {}

} // namespace quillon
