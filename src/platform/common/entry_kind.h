// What an entry of a directory is by the rule that only a directory's own
// files are handed out: a file (or a link whose resolved target is a file in
// the directory or below it), a directory, anything else refused, or nothing
// there. Each host's entry_check.h decides it; the door's sender keeps to
// it on every host.
#pragma once

enum class EntryKind { File, Directory, Refused, Gone };
