#pragma once
// Whether windows can reach a user. DISPLAY or WAYLAND_DISPLAY may be set to a display nobody
// serves any more (an SSH session without forwarding, a job that inherited it, a closed VNC
// session); Qt aborts the whole process when it cannot connect. A display counts only when a
// connection to it can be made now.

namespace qov::platform {

// True when DISPLAY names an X display that accepts a connection, or WAYLAND_DISPLAY a Wayland
// socket that accepts one. An X display that refuses while its server is there (busy with many
// clients connecting, or resetting) is tried again for up to two seconds. Loads no Qt; X is
// reached through libxcb, loaded on this call.
bool DisplayCanBeOpened();

}  // namespace qov::platform
