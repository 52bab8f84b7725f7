// Whether a folder is fit to hold files that the launcher writes and then
// reads back or starts: nobody but the user (or the system) may be able to
// replace what it puts there. Used by the install road before it stages the
// installer and by the pack road before it makes working copies.
#pragma once

#include <string>

#include "platform/last_error.h"
#include "platform/result.h"

namespace platform {

// POSIX: true when `folder` and every folder above it, up to and including
// the home folder (HOME), are owned by the effective user or by root and are
// not writable by others, nor by their group unless it is the owner's private
// group (the owner's primary group, of the owner's name, with no other
// member: Debian's user-private groups under umask 002), unless their sticky
// bit is set. A folder
// outside the home folder is walked up to the root. The path is walked as
// written and again with its links resolved, so a link to a folder of another
// user's counts as that folder.
// False when a folder breaks the rule, or its status cannot be read:
// `offending` then names that folder and the last-error code holds the cause
// (EACCES for a folder that breaks the rule, else the error of the status
// call). `offending` is left as it was on success.
// Windows: always true; the user's profile folders are guarded by the system.
bool IsTrustedFolder(const std::string& folder, std::string& offending);

// IsTrustedFolder as a result: the failure opens (FailureKind::Open) the folder
// that breaks the rule, with the cause.
Status CheckTrustedFolder(const std::string& folder);

// POSIX: false (EACCES in the last-error code) when this process runs as
// root and `folder` belongs to another user, or its status cannot be read:
// root never creates a folder or a file in another user's folder (a
// `sudo -E` run must leave the user's home as it was). Windows: true.
bool MayCreateIn(const std::string& folder);

// POSIX: false when `folder` lies on a file system mounted noexec, from which
// no program can be started (a home on such a mount); true otherwise, also
// when its status cannot be read (the start then reports what is wrong).
// Windows: true.
bool ProgramsMayRunFrom(const std::string& folder);

}  // namespace platform
