#include <quodra/Base/Status.h>
#include <quodra/Platform/Keychain/Keychain.h>
#include <quodra/Workspace/RegistryErrorMeanings.h>
#include <quodra/Workspace/WorkspaceError.h>

namespace quodra {
namespace {

#define QD_STATUS(constant, words) QD_ERROR_MEANING(HYOSStatusErrorDomain, constant, words)
#define QD_WORKSPACE(constant, words) QD_ERROR_MEANING(QDApplicationWorkspaceErrorDomain, constant, words)

constexpr ErrorMeaning kRegistryMeanings[] = {
    QD_STATUS(Status::Unimplemented, "not implemented"),
    QD_STATUS(Status::DiskFull, "the disk is full"),
    QD_STATUS(Status::VolumeNotMounted, "no such volume"),
    QD_STATUS(Status::IOError, "an input or output error"),
    QD_STATUS(Status::BadName, "a name that is too long or not allowed"),
    QD_STATUS(Status::OutOfMemory, "out of memory"),
    QD_STATUS(Status::TooManyOpenFiles, "too many open files"),
    QD_STATUS(Status::FileNotFound, "no such file or folder"),
    QD_STATUS(Status::FileBusy, "the file is busy, or the folder is not empty"),
    QD_STATUS(Status::FileExists, "the file already exists"),
    QD_STATUS(Status::BadParameter, "an argument that cannot be right"),
    QD_STATUS(Status::BadDescriptor, "a bad file descriptor"),
    QD_STATUS(Status::NotPermitted, "not permitted: the program lacks the right"),
    QD_STATUS(Status::ReadOnlyVolume, "the volume is read-only"),
    QD_STATUS(Status::NoTemporaryMemory, "out of memory for the moment"),
    QD_STATUS(Status::DirectoryNotFound, "no such folder"),
    QD_STATUS(Status::ProcessUnavailable, "the process cannot be reached"),
    QD_STATUS(Status::ShortAttributeRead, "an attribute could not be read whole"),
    QD_STATUS(Status::AliasUnreadable, "a bookmark that cannot be read"),
    QD_STATUS(Status::NotADirectory, "not a folder"),
    QD_STATUS(Status::AliasMismatch, "a bookmark that no longer fits its file"),
    QD_STATUS(Status::NeedsUserPrompt, "the user must be asked first"),
    QD_STATUS(Status::BadPath, "a path that cannot be used"),
    QD_STATUS(Status::AccessDenied, "access denied"),
    QD_STATUS(Status::NotInTestRig, "only in the test rig"),
    QD_STATUS(Status::NameNotAllowed, "a name that the store does not allow"),
    QD_STATUS(Status::ValidationFailed, "the store failed its checks"),
    QD_STATUS(Status::OutOfBounds, "beyond the store's bounds"),
    QD_STATUS(Status::OutOfSpace, "the store has no room left"),
    QD_STATUS(Status::TableExists, "the store already has that table"),
    QD_STATUS(Status::CollectionNotNeeded, "the store has nothing to collect"),
    QD_STATUS(Status::BadData, "bad data in the store"),
    QD_STATUS(Status::InvalidRange, "a range outside the store"),
    QD_STATUS(Status::UnitNotFound, "no such unit or table in the store"),
    QD_STATUS(Status::NotFound, "not found in the store"),
    QD_STATUS(Status::ExecutableOfBundle, "the file is a bundle's executable"),
    QD_STATUS(Status::NotCached, "not in the cache"),
    QD_STATUS(Status::SandboxDenied, "the sandbox does not allow it"),
    QD_STATUS(Status::AttributeNotFound, "no such attribute"),
    QD_STATUS(Status::GenericFailure, "the registry failed"),
    QD_STATUS(Status::NotRegistrable, "a bundle that cannot be registered"),
    QD_STATUS(Status::NoValue, "no database to ask, or no such value"),
    QD_STATUS(Status::NoRecord, "nothing is registered for it"),
    QD_STATUS(Status::DeclarationMissing, "a type that nothing declares"),
    QD_STATUS(Status::BadRecord, "a record, header or schema that is not right"),
    QD_STATUS(Status::RegistrationRefused, "registration refused, or no such extension point"),
    QD_STATUS(Status::ServerCommunication, "the daemon could not be reached or did not answer"),
    QD_STATUS(Status::DuplicateItem, "the keychain already has that item"),
    QD_STATUS(Status::ItemNotFound, "no such keychain item"),
    QD_STATUS(KeychainStatus::Unreadable, "the keychain cannot be read"),
    QD_WORKSPACE(WorkspaceError::SchemeQuotaExceeded, "too many schemes asked about"),
    QD_WORKSPACE(WorkspaceError::SchemeNotDeclared, "a scheme that the application did not list to ask about"),
    // Two constants share the number.
    QD_WORKSPACE(WorkspaceError::InvalidURL, "a URL that cannot be opened, or a downgrade that failed"),
    QD_WORKSPACE(WorkspaceError::RegistrationFailed, "the installed bundle could not be registered"),
    QD_WORKSPACE(WorkspaceError::InstallerFailed, "the installer could not be reached"),
    QD_WORKSPACE(WorkspaceError::InSyncBubble, "not while the device syncs"),
    QD_WORKSPACE(WorkspaceError::NothingToUninstall, "nothing was there to uninstall"),
};

#undef QD_STATUS
#undef QD_WORKSPACE

}  // namespace

std::span<const ErrorMeaning> registryErrorMeanings() { return kRegistryMeanings; }

}  // namespace quodra
