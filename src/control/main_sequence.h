// Main sequence: the door's one entry and its fixed order of steps. Only
// main.cpp starts it; the rest of the door never calls back into it.
//
//   RunMainSequence   memory check, IconList, configuration, OpenLink,
//                     detection, then the rejection or the RIPscrip visit,
//                     CloseLink
#pragma once

// The whole run; ends the program itself on the fatal paths.
void RunMainSequence();
