// What other users have had copied into applications' inboxes. Any user can open her documents in the owner's
// applications, and each such opening leaves a copy in the application's inbox; so that no user can fill the disk this
// way, each user but the owner and user 0 holds at most a bounded number of files and bytes in inboxes at once.
//
// Her share is what of her copies still lies where it was put: it frees as the applications take their documents away.
// The record of her copies is kept on the disk, so a restart of the daemon forgets none that are still there. Any
// thread of the daemon may use it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quodra/Platform/Core/Error.h>

namespace quodra {

// Settings of the device, for an owner who wants other bounds: numbers.
inline constexpr std::string_view kInboxFilesPerUserSetting = "InboxFilesPerUser";
inline constexpr std::string_view kInboxBytesPerUserSetting = "InboxBytesPerUser";

inline constexpr uint64_t kInboxFilesPerUser = 256;
inline constexpr uint64_t kInboxBytesPerUser = uint64_t{256} << 20;

// How many of her copies may be under way at once. Each holds a copier session of the daemon's, and the daemon may have
// only so many, so that a few users whose copies are slow would otherwise hold them all and leave the owner and
// everyone else without.
inline constexpr size_t kCopiesUnderWayPerUser = 8;

// Files and directories, and the bytes of the files.
struct InboxUsage {
  uint64_t files = 0;
  uint64_t bytes = 0;

  InboxUsage& operator+=(const InboxUsage& other) {
    files += other.files;
    bytes += other.bytes;
    return *this;
  }
  bool fitsIn(const InboxUsage& limit) const { return files <= limit.files && bytes <= limit.bytes; }
  bool operator==(const InboxUsage&) const = default;
};

// The bound of each user's share: the device's settings, else the numbers above.
InboxUsage inboxLimitPerUser();

// What an open file or directory takes, with everything below it. No link is followed, and a link counts as a file.
Result<InboxUsage> measureItem(int descriptor);

class InboxShares {
 public:
  // Room held for one copy while it is made. Dropped unrecorded, it is given back.
  class Reservation {
   public:
    Reservation(Reservation&& other) noexcept
        : _shares(std::exchange(other._shares, nullptr)), _user(other._user), _size(other._size) {}
    Reservation& operator=(Reservation&&) = delete;
    ~Reservation();

    const InboxUsage& size() const { return _size; }

   private:
    friend class InboxShares;
    Reservation(InboxShares* shares, uid_t user, InboxUsage size) : _shares(shares), _user(user), _size(size) {}

    InboxShares* _shares;
    uid_t _user;
    InboxUsage _size;
  };

  static InboxShares& shared();

  // Holds room for a copy of `size` for the user. POSIX 69 when what of hers lies in inboxes, with what is being
  // copied for her, leaves no room for it, or when as many of her copies as she may have are under way.
  Result<Reservation> reserve(uid_t user, InboxUsage size);

  // Counts the copy at `path` in the user's share for as long as it lies there. When the copy turns out larger than
  // was held and takes her past the bound (POSIX 69), or cannot be recorded, it is removed and the error answered.
  Result<> record(Reservation reservation, const std::string& path);

  // What of the user's copies lies in the inboxes now.
  InboxUsage usage(uid_t user);

 private:
  // Held by reservations, one for each copy under way.
  struct Copying {
    InboxUsage size;
    size_t copies = 0;
  };
  struct Copy {
    uid_t user;
    std::string path;
    uint64_t device;
    uint64_t inode;
    InboxUsage size;
  };

  Copying copyingFor(uid_t user) const;
  void release(uid_t user, InboxUsage size);
  void releaseLocked(uid_t user, InboxUsage size);
  void loadIfNeeded();
  // Forgets the copies that have left; answers what remains of the user's.
  InboxUsage present(uid_t user);
  Result<> save() const;

  std::mutex _mutex;
  bool _loaded = false;
  std::vector<Copy> _copies;
  std::map<uid_t, Copying> _copying;
};

}  // namespace quodra
