// What a path names on disk: the kind of file (links followed) and the
// file's identity, so that two different path texts can be recognised as
// one file (a hard link, a symbolic link, a relative path, another letter
// case or an 8.3 name on Windows).
#pragma once

#include <string>

#include "platform/files.h"

namespace platform {

enum class FileKind {
    Missing,     // nothing there (also a link that leads nowhere)
    Regular,     // a plain file
    Folder,      // a folder
    Special,     // a device (Windows: also NUL, CON, COM1, ...), a FIFO, a socket
    Unreadable,  // its status cannot be read (no permission, a path too long, ...)
};

// The kind of file `path` names, links followed. Unreadable leaves the
// cause in the last-error code.
FileKind KindOfFile(const std::string& path);

// The same, with the cause of an unreadable one as the failure (FailureKind::Open,
// `path`, the code of the call that could not read its status).
Result<FileKind> ExamineFile(const std::string& path);

// FileIdentity (files.h): POSIX, the device and inode numbers; Windows, the
// volume serial number and the file index (GetFileInformationByHandle).

// The identity of the file `path` names, links followed. False (the cause in
// the last-error code) when there is no such file or it cannot be asked.
bool GetFileIdentity(const std::string& path, FileIdentity& identity);

// True when `a` and `b` both name an existing file and it is the same one.
// False when they differ, or when either cannot be asked (a missing file is
// nobody's twin).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace platform
