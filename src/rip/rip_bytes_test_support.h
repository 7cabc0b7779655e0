// What the door sends a caller, spelled out once for every test that checks
// the line: the detection query and the title scene.
#pragma once

#include <string>

namespace rip_test {

// Form feed, reset windows, the notice and the query, each as a line.
inline const std::string DetectionBytes =
    "\f\r\n"
    "!|*\r\n"
    "Testing for RIP terminal Program......\r\n"
    "RIP?\x1b[!\r\n";

// The title scene line by line, with the door's copyright wording.
inline const std::string TitleSceneBytes =
    "\f\r\n"
    "!|1K|*|c08|W00|=00000001|R0000HR3B|R0505HM37|S0107|F8Q0208|S0102|FBM2M08|S0107\r\n"
    "!|R0A16HD1A|F761908|c00|Y01000400|@5S08Quorant Vyse|Y02000400|@BP0Vv1.0|c08\r\n"
    "!|R0B1HHD2Q|F8U1Y08|c02|Y02000500|@9B98Copyright (C) 2026 Quorant Vyse project\r\n"
    "!|#|#|#\r\n"
    "\r\n";

}  // namespace rip_test
