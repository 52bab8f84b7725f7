/*
 * Makes the refusals of `tarvex pack` that go beyond plain path checks. StubIsPlainFile looks only
 * at the path; OpenPackInput opens a handle that every later check reads. StubIsLauncher settles
 * the package's system from the stub's format and its launcher mark. PayloadStarts judges SOURCE
 * against that launcher, and TargetMayBeReplaced protects an existing TARGET. Each check leaves
 * `exitCode` untouched when it passes.
 */
#include "tools/tarvex/pack_checks.h"

#include "package/input_problem.h"
#include "package/package_file.h"
#include "platform/error_text.h"
#include "package/package_engine.h"
#include "package/record_placement.h"
#include "platform/file_identity.h"
#include "platform/files.h"
#include "tools/tarvex/input_files.h"
#include "tools/tarvex/launcher_identity.h"
#include "tools/tarvex/payload_check.h"
#include "tools/tarvex/tool_output.h"

namespace tarvex {

bool StubIsPlainFile(const std::string& stub, int& exitCode) {
    const platform::Result<platform::FileKind> kind = platform::ExamineFile(stub);
    // An entry that cannot be examined is reported with its cause; this differs from a missing
    // one, which gets its own message.
    if (!kind) {
        exitCode = Fail(stub, "cannot read the launcher: " + CauseOf(kind.failure()));
        return false;
    }
    switch (*kind) {
        case platform::FileKind::Regular: return true;
        case platform::FileKind::Missing: exitCode = Fail(stub, "does not exist; name a launcher with --stub"); break;
        // Any kind other than Regular or Missing, such as a folder, is refused here before
        // anything opens it.
        default: exitCode = Fail(stub, "is not a plain file, so it is no launcher"); break;
    }
    return false;
}

bool OpenPackInput(const std::string& path, const char* what, platform::File& file, int& exitCode) {
    platform::Result<platform::File> opened = OpenInputFile(path, what);
    if (opened) {
        // The handle moves into the caller's File, so the checks and the writing all use this one
        // opened file.
        file = std::move(*opened);
        return true;
    }
    exitCode = Fail(path, package::ProblemText(opened.failure()));
    return false;
}

bool StubIsLauncher(platform::File& file, bool systemGiven, TargetSystem& system, int& exitCode) {
    const std::string& stub = file.Path();
    // Only the stub's own image is searched. For a package this is the part before its payload, so
    // a package can serve as the stub.
    const platform::Result<std::uint64_t> imageLength = package::OwnImageLength(file);
    if (!imageLength) {
        exitCode = Fail(stub, "cannot read the launcher: " + FailureText(imageLength.failure()));
        return false;
    }
    const platform::Result<LauncherIdentity> read =
        platform::Guard([&] { return IdentifyLauncher(file, *imageLength); });
    if (!read) {
        exitCode = Fail(stub, "cannot read the launcher: " + CauseOf(read.failure()));
        return false;
    }
    const LauncherIdentity& identity = *read;
    const package::executable::TargetSystemRule* rule = package::executable::RuleOfFormat(identity.image.format);
    // Only formats that have a row in the table of target systems pass; RuleOfFormat gives null
    // for any other format.
    if (rule == nullptr) {
        exitCode = Fail(stub, "is neither a PE nor an ELF executable, so it is no launcher");
        return false;
    }
    const TargetSystem stubSystem = rule->system;
    // Without --for, the stub's system is accepted whatever it is, and it is adopted at the end.
    if (systemGiven && stubSystem != system) {
        exitCode = Fail(stub, std::string("is not a ") + TargetSystemName(system) + " launcher");
        return false;
    }
    // A PE or ELF program without the mark, such as any ordinary executable, is refused with the
    // name of the right launcher.
    if (!identity.marked) {
        exitCode = Fail(stub, std::string("is a ") + TargetSystemName(stubSystem) +
                                  " program but no TarvexSetup launcher (it carries no launcher mark); "
                                  "name " + rule->launcherName + " or a package made with it");
        return false;
    }
    // `system` changes only on success, so a refused stub leaves the caller's choice as it was.
    system = stubSystem;
    return true;
}

bool PayloadStarts(platform::File& source, platform::File& stub, SystemChoice choice, int& exitCode) {
    // Both reads may throw, so each is guarded; the first failure in order (SOURCE, then launcher,
    // then the payload check) supplies the message.
    const platform::Result<std::uint64_t> length = platform::Guard([&] { return source.Length(); });
    const platform::Result<package::executable::Identity> launcher =
        platform::Guard([&] { return package::executable::Identify(stub, 0, stub.Length()); });
    const std::string why =
        !length     ? "cannot be read: " + CauseOf(length.failure())
        : !launcher ? "cannot be judged: the launcher cannot be read: " + CauseOf(launcher.failure())
                    : WhyPayloadCannotStart(source, 0, *length, source.Path(), *launcher, choice);
    // An empty reason means SOURCE can start under this launcher.
    if (why.empty()) return true;
    exitCode = Fail(source.Path(), why);
    return false;
}

namespace {

enum class TargetKind { Other, Package, SignedPackage };

// What an existing TARGET is, by verify's placement rule: a package when its
// record ends the file, a signed one when the record sits right before the
// certificate table that ends it. A package inside another file (a tar
// archive, a disk image) is no package here. Only the record's place is
// read, not the payload.
TargetKind KindOfTarget(platform::File& file) {
    const platform::Result<package::FoundRecord> found = package::LocateRecord(file);
    // With no record found, the file is treated as no package, and pack will keep it unless
    // --force is given.
    if (!found) return TargetKind::Other;
    const platform::Result<TargetKind> kind = platform::Guard([&] {
        // Example: a record found at position P in a file of exactly P + kPackageFilePropertySize
        // bytes is a plain package.
        if (found->position + kPackageFilePropertySize == file.Length()) return TargetKind::Package;
        package::CertificateTable table;
        // Signed only when a certificate table exists and the tail between the record and that
        // table is described as exact.
        const bool signedPackage =
            package::FindCertificateTable(file, table) && package::DescribeTail(file, found->position, table).exact;
        return signedPackage ? TargetKind::SignedPackage : TargetKind::Other;
    });
    // A read that throws while the file is being judged counts as Other, so an unreadable target
    // is kept.
    return kind ? *kind : TargetKind::Other;
}

}  // namespace

bool TargetMayBeReplaced(const std::string& target, bool force, int& exitCode) {
    // With --force, or for a target that is missing or not a plain file, there is nothing to
    // protect here; pack's KindsFit has already refused folders and special files.
    if (force || platform::KindOfFile(target) != platform::FileKind::Regular) return true;
    std::uint64_t size = 0;
    // An empty file holds nothing to lose. If its size cannot be read, the check falls through to
    // the package test.
    if (platform::FileSize(target, size) && size == 0) return true;
    platform::Result<platform::File> file = OpenInputFile(target, "package");
    // A target that cannot be opened counts as Other and is refused unless --force is given.
    const TargetKind kind = file ? KindOfTarget(*file) : TargetKind::Other;
    if (kind == TargetKind::Package) return true;
    if (kind == TargetKind::SignedPackage) {
        exitCode = Fail(target, "is a signed package and the new one is unsigned (its signature would be lost); "
                                "add --force to replace it");
    } else {
        exitCode = Fail(target, "exists and is no TarvexSetup package (SOURCE and TARGET swapped?); "
                                "add --force to replace it");
    }
    return false;
}

}  // namespace tarvex
