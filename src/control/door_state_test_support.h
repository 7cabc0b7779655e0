// The one way a door test starts afresh: the simulated host, then every
// record the door keeps between its steps (Control, Link, Icons).
#pragma once

#include "icons/icons.h"
#include "link/serial_link.h"
#include "local/local.h"
#include "platform/sim/sim_host.h"

// sim::Reset() frees the blocks the simulated GetMem handed out, IconList's
// among them; the records are cleared after it, so IconList never points
// into a freed block. Door tests call this, never sim::Reset() alone.
inline void ResetDoorState() {
  sim::Reset();
  Control = {};
  Link = {};
  Icons = {};
}
