# What varies from one recorded visit to the next on its own, and nothing
# else: scripts/record-visit applies this to copies of every file of a
# recording (the line's and the console's bytes first made visible with
# cat -v), after putting @OUT@ for the recording's own directory.
#
# A log line's local time and process id: "2026-12-22T14:03:05 [4711] COM2: ...".
s/^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2} \[[0-9]+\] /YYYY-MM-DDTHH:MM:SS [PID] /
# The sender's progress on the console's top row: the rate and the time
# left come from the clock ("4096 of 10240 bytes   1843 cps   0:08 left").
s/[0-9]+ cps/N cps/g
s/[0-9]+:[0-9]{2} left/M:SS left/g
# The lock file between nodes is made by the first visit, at its time.
s/^(QU_VYSE\.LCK [0-9]+) [0-9-]+ [0-9:.]+ [+-][0-9]{4} /\1 YYYY-MM-DD HH:MM:SS +ZZZZ /
