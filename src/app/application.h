#pragma once
// The program's entry.

namespace quillon {

// Runs the panel: one per user, living in the notification area with its window hidden.
// Returns the process's exit code.
int runApplication(int argc, char** argv);

} // namespace quillon
