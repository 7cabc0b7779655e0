# Read by ctest after the discovered tests of the Windows build's unit_tests:
# the BBS's zone of each door test that needs one. The POSIX host takes TZ
# as the test sets it; the Windows host takes its zone once, when the
# program starts (wine maps a POSIX rule in TZ to the Windows zone it
# matches), so each of these tests is given its TZ at its start.
set_tests_properties(BbsZoneTest.OnUtc BbsZoneTest.IconsFromAnEarlierDoorOnUtcStayCurrent
                     PROPERTIES ENVIRONMENT "TZ=UTC0")
set_tests_properties(BbsZoneTest.InNewYork BbsZoneTest.OneIconInNewYork
                     BbsZoneTest.ReadReplyInNewYork
                     PROPERTIES ENVIRONMENT "TZ=EST5EDT,M3.2.0,M11.1.0")
set_tests_properties(BbsZoneTest.InAdelaide
                     PROPERTIES ENVIRONMENT "TZ=ACST-9:30ACDT,M10.1.0,M4.1.0/3")
set_tests_properties(BbsZoneTest.InTokyo PROPERTIES ENVIRONMENT "TZ=JST-9")
