/*
 * Turns the door's UTF-8 host paths into what the wide Win32 calls take, and turns the answers of
 * Windows back into DOS error numbers, time_t values and plain words. Win32Path comes first on the
 * way in: the functions here that look a name up on disk pass it through there. The security half
 * rests on TokenSid, which serves both the making of a private file's descriptor and the check of
 * an open file, so both go by the same idea of who this user is. Nothing is kept between calls;
 * results go into objects the caller owns.
 */
#include "platform/windows/file_names.h"

#include <aclapi.h>

#include "platform/dos_files.h"
#include "platform/windows/wide_text.h"

namespace {

// 100-nanosecond steps from 1601-01-01 to 1970-01-01.
constexpr long long UnixEpochIn100Ns = 116444736000000000LL;

// A SID of this process's token, copied: its user (TokenUser) or the owner
// it gives what it creates (TokenOwner; an administrator's may be the
// Administrators group).
bool TokenSid(TOKEN_INFORMATION_CLASS which, std::vector<unsigned char>& sid) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  // Called without a buffer, this is expected to fail and serves to learn the size. If size is
  // still 0 afterwards, the second call is skipped and the function returns false.
  GetTokenInformation(token, which, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  const bool got = size > 0 && GetTokenInformation(token, which, buffer.data(), size, &size);
  ::CloseHandle(token);
  if (!got) return false;
  // Any class but TokenUser is read as a TOKEN_OWNER, so TokenOwner is the one other value a
  // caller may pass.
  const PSID found = which == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                        : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
  // The SID found lies inside buffer, which is freed on return, so its bytes are copied into the
  // caller's vector.
  sid.resize(GetLengthSid(found));
  return CopySid(static_cast<DWORD>(sid.size()), sid.data(), found) != 0;
}

// Whoever may change any file anyway: the system and the administrators.
bool IsSystemOrAdministrators(PSID sid) {
  return IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Rights that let whoever holds them change a file's content or what its
// name leads to.
constexpr ACCESS_MASK ChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC |
                                       WRITE_OWNER | DELETE | GENERIC_WRITE | GENERIC_ALL;

}  // namespace

std::wstring Win32Path(std::string_view host_path) {
  std::wstring wide = Widen(host_path);
  for (wchar_t& c : wide) {
    // Behind the "\\?\" prefix Windows no longer takes a forward slash for a separator, so slashes
    // are turned before a prefix is chosen.
    if (c == L'/') c = L'\\';
  }
  // This test must stay ahead of the next: a path that already has the prefix also starts with two
  // backslashes and would be taken for a share.
  if (wide.starts_with(L"\\\\?\\")) return wide;
  // "\\server\bbs" becomes "\\?\UNC\server\bbs"; substr(2) drops the two leading backslashes.
  if (wide.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + wide.substr(2);
  // "D:\BBS" becomes "\\?\D:\BBS". Relative names and forms like "D:BBS" go back without a prefix,
  // because the prefix switches off the resolving they depend on.
  if (wide.size() >= 3 && wide[1] == L':' && wide[2] == L'\\') return L"\\\\?\\" + wide;
  return wide;
}

std::string JoinHost(const std::string& directory, std::string_view name) {
  std::string joined = directory;
  // "D:\" keeps its one backslash, while "D:\BBS" gains one. An empty directory gains one too, so
  // the result then starts at the root of the current drive.
  if (joined.empty() || (joined.back() != '\\' && joined.back() != '/')) joined += '\\';
  joined += name;
  return joined;
}

int DosErrorFromWin32(DWORD error, bool writing) {
  switch (error) {
    case ERROR_SUCCESS:
      return DosError::None;
    case ERROR_FILE_NOT_FOUND:
      return DosError::FileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
      return DosError::PathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return DosError::TooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    // An existing file reads as access denied here, the same answer as for a locked or
    // write-protected one.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return DosError::AccessDenied;
    case ERROR_INVALID_HANDLE:
      return DosError::InvalidHandle;
    case ERROR_NO_MORE_FILES:
      return DosError::NoMoreFiles;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return DosError::DiskWriteError;
    default:
      // `writing` matters just for errors not listed above; a full disk is a write error whatever
      // the caller passes.
      return writing ? DosError::DiskWriteError : DosError::DiskReadError;
  }
}

// Looks the path up and compares the name the directory holds with the one asked for.
// "LONGFI~1.TXT" (12 bytes) may find "LongFileName.txt" (16 bytes), and the differing length
// refuses it. `data` may already be filled when the answer is false, so use it only after true.
bool FindOwnEntry(const std::string& host_path, WIN32_FIND_DATAW& data) {
  const std::size_t cut = host_path.find_last_of("\\/");
  const std::string_view name = cut == std::string::npos
                                    ? std::string_view(host_path)
                                    : std::string_view(host_path).substr(cut + 1);
  // FindFirstFileExW would take * and ? as a pattern and return some other entry. A path ending in
  // a separator, such as a drive's root, leaves no name and is refused too.
  if (name.empty() || name.find_first_of("*?") != std::string_view::npos) return false;
  const HANDLE search = FindFirstFileExW(Win32Path(host_path).c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  const std::string real = Narrow(data.cFileName);
  if (real.size() != name.size()) return false;
  for (std::size_t i = 0; i < real.size(); ++i) {
    char a = real[i];
    char b = name[i];
    // Folds ASCII letters only: 'a' (97) becomes 'A' (65). Bytes of other UTF-8 characters must
    // match exactly.
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// The system's own words for a Win32 error, without the closing line end.
std::string ErrorText(DWORD error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores the address of its own buffer in text, hence the cast,
  // and the buffer must go back through LocalFree. IGNORE_INSERTS leaves placeholders such as %1
  // alone, since no arguments are passed for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = length > 0 ? Narrow(std::wstring_view(text, length)) : std::string();
  if (text != nullptr) LocalFree(text);
  // The full stop goes along with the line end, so callers can put the words inside a longer
  // sentence.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.')) {
    words.pop_back();
  }
  return words.empty() ? "error " + std::to_string(error) : words;
}

bool Attributes(const std::string& path, DWORD& attributes, DWORD& error) {
  // On failure this holds INVALID_FILE_ATTRIBUTES, which has every bit set, so a caller must look
  // at the result before testing single bits.
  attributes = GetFileAttributesW(Win32Path(path).c_str());
  error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_SUCCESS;
  return attributes != INVALID_FILE_ATTRIBUTES;
}

std::time_t FileTimeToUnix(const FILETIME& time) {
  ULARGE_INTEGER value;
  value.LowPart = time.dwLowDateTime;
  value.HighPart = time.dwHighDateTime;
  const long long steps = static_cast<long long>(value.QuadPart) - UnixEpochIn100Ns;
  // Whole seconds, rounded down also before 1970.
  long long seconds = steps / 10000000;
  // Division rounds toward zero, so steps = -1 gives 0 with remainder -1, and the decrement makes
  // it -1, the second that holds that moment.
  if (steps % 10000000 < 0) --seconds;
  return static_cast<std::time_t>(seconds);
}

FILETIME UnixToFileTime(std::time_t time) {
  ULARGE_INTEGER value;
  // time 0 gives the epoch constant itself and each second adds 10000000 steps. A fraction dropped
  // by FileTimeToUnix does not come back.
  value.QuadPart =
      static_cast<ULONGLONG>(static_cast<long long>(time) * 10000000 + UnixEpochIn100Ns);
  FILETIME result;
  result.dwLowDateTime = value.LowPart;
  result.dwHighDateTime = value.HighPart;
  return result;
}

// The filled structure points into itself: attributes to descriptor, and descriptor to the bytes
// of owner and list. It must stay where it is and outlive the call that uses it; a copy would
// still point into the first object.
bool MakePrivateSecurity(PrivateSecurity& security) {
  if (!TokenSid(TokenOwner, security.owner)) return false;
  std::vector<unsigned char> user;
  if (!TokenSid(TokenUser, user)) return false;
  const PSID owner = security.owner.data();
  // Room for two entries, though one is enough when user and owner are the same SID.
  security.list.resize(sizeof(ACL) + 2 * sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(owner) +
                       GetLengthSid(user.data()));
  auto* list = reinterpret_cast<ACL*>(security.list.data());
  // The order counts: the list is initialised before entries are added, and the descriptor before
  // its owner and list are set. The first step that fails ends the chain. The owner gets an entry
  // of its own just when it differs from the user, and SE_DACL_PROTECTED keeps the directory's
  // inheritable entries out.
  if (!InitializeAcl(list, static_cast<DWORD>(security.list.size()), ACL_REVISION) ||
      !AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, user.data()) ||
      (!EqualSid(owner, user.data()) &&
       !AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, owner)) ||
      !InitializeSecurityDescriptor(&security.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorOwner(&security.descriptor, owner, FALSE) ||
      !SetSecurityDescriptorDacl(&security.descriptor, TRUE, list, FALSE) ||
      !SetSecurityDescriptorControl(&security.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    return false;
  }
  security.attributes = {sizeof security.attributes, &security.descriptor, FALSE};
  return true;
}

std::string WhyNotPrivate(HANDLE file) {
  std::vector<unsigned char> user;
  std::vector<unsigned char> token_owner;
  // Failing to learn who this user is counts as a reason, so an empty answer is not given without
  // the comparison.
  if (!TokenSid(TokenUser, user) || !TokenSid(TokenOwner, token_owner)) {
    return "its owner cannot be compared with this user";
  }
  PSID owner = nullptr;
  ACL* list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // owner and list point into the one block returned in descriptor, so it is freed only after the
  // last look at them.
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &owner, nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS) {
    return "its owner and access list cannot be read";
  }
  const auto ours = [&](PSID sid) {
    return EqualSid(sid, user.data()) || EqualSid(sid, token_owner.data());
  };
  std::string why;
  if (owner == nullptr || !ours(owner)) {
    why = "it belongs to another user";
  } else if (list == nullptr) {
    // A null list grants everyone full access. A list with no entries is the opposite, granting
    // nothing, and passes the loop below.
    why = "everyone may write it (no access list)";
  } else {
    for (DWORD i = 0; i < list->AceCount && why.empty(); ++i) {
      void* entry = nullptr;
      if (!GetAce(list, i, &entry)) continue;
      const auto* header = static_cast<ACE_HEADER*>(entry);
      // Denials only take rights away, and an inherit-only entry does not apply to the file
      // itself.
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
        continue;
      }
      auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      const PSID holder = &allowed->SidStart;
      // An entry that lets others merely read does not count. The file's owner is among the
      // accepted holders, having passed the test above.
      if ((allowed->Mask & ChangingRights) != 0 && !ours(holder) && !EqualSid(holder, owner) &&
          !IsSystemOrAdministrators(holder)) {
        why = "others may write it";
      }
    }
  }
  LocalFree(descriptor);
  return why;
}
