# Read by ctest after the discovered tests of the Windows build's unit_tests.
#
# ConfigTest.FileExistsLeavesNoHandleOpen counts /proc/self/fd: under wine
# that is wine's own process, whose threads open and close descriptors of
# their own at any moment. The Windows host's tests count the process's
# handles instead (WindowsFiles.FileExistsLeavesNoHandleOpen).
set_tests_properties(ConfigTest.FileExistsLeavesNoHandleOpen PROPERTIES DISABLED TRUE)
