# Read by ctest after the discovered tests of the Windows build's unit_tests:
# door tests that hold the POSIX host to its own words, not the door to its
# behaviour. The Windows host's tests hold it to its words instead.
#
# LocalTest.FileExistsLeavesNoHandleOpen counts /proc/self/fd: under wine
# that is wine's own process, whose threads open and close descriptors of
# their own at any moment (WindowsFiles.FileExistsLeavesNoHandleOpen counts
# the process's handles).
#
# LoadIconsTest.OnlyTheIconDirectorysOwnFilesAreCatalogued and
# OfferUpdateTest.ListFileThatIsALinkIsNeverWrittenThrough make links and a
# FIFO with POSIX calls (symlink, mkfifo, /dev/zero); the Windows host's rule
# for links is the same (followed only to a file in the icon directory,
# never written through). SetupCheckTest.NamesTheIconsThatAVisitPassesOver
# makes them too, and a name with a control byte, which Windows refuses;
# LoadIconsTest.AFileOfMoreNamesThanOneIsPassedOver and
# SetupCheckTest.FailsForEveryIconOfMoreNamesThanOne set their hard links
# beside such links and FIFOs (hard links alone run on Windows:
# SetupCheckTest.NamesTwentyIconsOfEachKindPassedOverAndCountsTheRest).
#
# The others expect the POSIX host's notes word for word: host paths joined
# with "/", strerror's texts ("No such file or directory"), "its owner's
# write bit is clear". The Windows host names its paths with "\" and says
# why in its own terms (the read-only attribute, a name the directory does
# not hold); WindowsHostCheck's tests hold it to those.
set_tests_properties(
  LocalTest.FileExistsLeavesNoHandleOpen
  SetupCheckTest.AGoodNodeIsAllWell
  SetupCheckTest.EachProblemIsNamedAndFailsTheCheck
  SetupCheckTest.NamesTheIconsThatAVisitPassesOver
  MainSequenceTest.MissingConfigurationSoundsTheToneThenThreeLines
  MainSequenceTest.TheLogsEndLineNamesHowTheRunEnded
  MainSequenceTest.TheLogNamesTheDropFileAndThePort
  MainSequenceTest.HostNotesSayWhatToFix
  LoadIconsTest.OnlyTheIconDirectorysOwnFilesAreCatalogued
  LoadIconsTest.AFileOfMoreNamesThanOneIsPassedOver
  SetupCheckTest.FailsForEveryIconOfMoreNamesThanOne
  OfferUpdateTest.ListFileThatIsALinkIsNeverWrittenThrough
  PROPERTIES DISABLED TRUE)
