#pragma once
// The bounds the local socket keeps on every system, whatever its peers do. A second launch asks
// one short thing and goes: more than this is a flood, not a user.

#include <QtGlobal>

namespace quillon::local_socket {

// What a connection keeps unread before it stops taking more from its peer: a peer that floods
// the channel cannot swamp the panel's memory.
inline constexpr qsizetype ReadBufferLimit = 64 * 1024;
// What one read takes at most.
inline constexpr qsizetype ChunkBytes = 4096;
// Connections served at once; one more is closed as soon as it is taken.
inline constexpr int MaxOpenConnections = 8;
// When a connection cannot be taken (no descriptor or handle left), the listener stops trying for
// a while instead of failing again and again; longer each time.
inline constexpr int FirstBackoffMs = 100;
inline constexpr int LongestBackoffMs = 1000;

} // namespace quillon::local_socket
