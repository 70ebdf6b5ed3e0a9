/*
 * Checks the file API on a machine whose drive C is a folder on the host. It covers SDDL security
 * descriptors turned into POSIX modes, and creation dispositions with their errors. It also covers
 * attributes of files, folders and symbolic links, moving and deleting, and sharing between open
 * handles. Each test works in C\work under machine_.root(), which SetUp creates. Files are placed,
 * read and inspected at their host paths with Plant, Read and Mode, while W(p) gives the wide path
 * passed to each API call.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "winsim/testing/files.h"
#include "win/aclapi.h"
#include "win/windows.h"
#include "winsim/kernel_objects.h"
#include "winsim/machine.h"
#include "winsim/testing/fresh_machine.h"

namespace fs = std::filesystem;
using winsim::testing::files::Mode;
using winsim::testing::files::Plant;
using winsim::testing::files::Read;
using winsim::testing::files::W;

namespace {

// A SECURITY_ATTRIBUTES holding the descriptor of an SDDL text.
class Security {
 public:
  // Converts the SDDL text to a descriptor and wraps it with bInheritHandle FALSE. A failed
  // conversion is reported as a test failure without stopping construction.
  explicit Security(const wchar_t* sddl) {
    EXPECT_TRUE(
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd_, nullptr));
    attributes_ = {sizeof(SECURITY_ATTRIBUTES), sd_, FALSE};
  }
  // The descriptor from ConvertStringSecurityDescriptorToSecurityDescriptorW is released with
  // LocalFree, as that call requires.
  ~Security() { LocalFree(sd_); }
  // Points into this object, so the Security must outlive every call that is given the pointer.
  SECURITY_ATTRIBUTES* get() { return &attributes_; }

 private:
  PSECURITY_DESCRIPTOR sd_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// The access lists used below. P protects the list from inheritance. SY, BA and BU are SYSTEM,
// Administrators and Users. FA, FR and FW are full, read and write file access. OI and CI make an
// entry inherited by files and by folders below, and IO makes it inherit-only.
constexpr const wchar_t* kProtected = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
constexpr const wchar_t* kUsersRead = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)";
constexpr const wchar_t* kUsersWrite = L"D:(A;OICI;FA;;;SY)(A;OICI;FRFW;;;BU)";
constexpr const wchar_t* kUsersFull = L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BU)";
constexpr const wchar_t* kInheritOnlyForUsers = L"D:P(A;OICI;FA;;;SY)(A;OICIIO;FA;;;BU)";

class Files : public winsim::testing::MachineTest {
 protected:
  // The work folder for every test, on the host under the machine's root.
  fs::path Dir() const { return machine_.root() / "C" / "work"; }
  void SetUp() override { fs::create_directories(Dir()); }

  // Creates a file with the given disposition, writes `bytes`, closes it; returns the last error
  // CreateFileW left (or the failure's error as a negative number).
  long Create(const fs::path& p, DWORD disposition, const std::string& bytes = "",
              SECURITY_ATTRIBUTES* security = nullptr) {
    HANDLE h = CreateFileW(W(p).c_str(), GENERIC_WRITE, FILE_SHARE_READ, security, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failed open is returned as the negated error, so tests compare with -ERROR_... values. A
    // successful open returns its positive last error, which is ERROR_ALREADY_EXISTS when
    // CREATE_ALWAYS or OPEN_ALWAYS found an existing file.
    if (h == INVALID_HANDLE_VALUE) return -static_cast<long>(GetLastError());
    // Read right after the open, before WriteFile and CloseHandle can change the last error.
    const long error = static_cast<long>(GetLastError());
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    EXPECT_EQ(written, bytes.size());
    EXPECT_TRUE(CloseHandle(h));
    return error;
  }
};

// Each case creates a folder with one access list and checks its mode. No descriptor gives 0755,
// and a protected list for SYSTEM and Administrators only gives 0700. Users read gives 0755, and
// Users write gives 01777, where the sticky bit lets users add entries without deleting others'.
// Users full gives 0777. An inherit-only Users entry does not apply to the folder itself, so that
// folder is 0700.
TEST_F(Files, FolderModeFollowsTheAccessList) {
  struct Case {
    const wchar_t* sddl;
    unsigned mode;
  };
  const Case cases[] = {{nullptr, 0755},
                        {kProtected, 0700},
                        {kUsersRead, 0755},
                        // Write on a folder is adding files and folders, not deleting them.
                        {kUsersWrite, 01777},
                        {kUsersFull, 0777},
                        {kInheritOnlyForUsers, 0700}};
  int n = 0;
  for (const Case& c : cases) {
    // Names d0, d1, ... keep each case's folder apart in the one work folder.
    const fs::path dir = Dir() / ("d" + std::to_string(n++));
    if (c.sddl == nullptr) {
      ASSERT_TRUE(CreateDirectoryW(W(dir).c_str(), nullptr));
    } else {
      Security security(c.sddl);
      ASSERT_TRUE(CreateDirectoryW(W(dir).c_str(), security.get()));
    }
    EXPECT_EQ(Mode(dir), c.mode) << dir;
  }
}

TEST_F(Files, FolderCreationErrors) {
  // An existing folder or file at the path gives ERROR_ALREADY_EXISTS. A missing parent, or a
  // parent that is a file, gives ERROR_PATH_NOT_FOUND.
  ASSERT_TRUE(CreateDirectoryW(W(Dir() / "a").c_str(), nullptr));
  Plant(Dir() / "file", "x", 0644);
  struct Case {
    fs::path path;
    DWORD error;
  };
  for (const Case& c :
       {Case{Dir() / "a", ERROR_ALREADY_EXISTS}, Case{Dir() / "file", ERROR_ALREADY_EXISTS},
        Case{Dir() / "missing" / "b", ERROR_PATH_NOT_FOUND},
        Case{Dir() / "file" / "b", ERROR_PATH_NOT_FOUND}}) {
    SetLastError(0);
    EXPECT_FALSE(CreateDirectoryW(W(c.path).c_str(), nullptr)) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
}

// Paths joined with backslashes must reach the same host folders as the host path. A trailing
// backslash on a folder still resolves to that folder.
TEST_F(Files, BackslashesSeparateElements) {
  const std::wstring dir = W(Dir()) + L"\\sub";
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  HANDLE h = CreateFileW((dir + L"\\f.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, "x", 1, &written, nullptr));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(Read(Dir() / "sub" / "f.txt"), "x");
  // A plain folder reports FILE_ATTRIBUTE_DIRECTORY and nothing else.
  EXPECT_EQ(GetFileAttributesW((dir + L"\\").c_str()),
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

// Walks the dispositions on one file. OPEN_EXISTING and TRUNCATE_EXISTING fail on a missing file,
// with ERROR_PATH_NOT_FOUND when its folder is missing too. CREATE_NEW fails on an existing file
// with ERROR_FILE_EXISTS. An unknown disposition, 9, gives ERROR_INVALID_PARAMETER.
TEST_F(Files, CreationDispositions) {
  const fs::path f = Dir() / "f.txt";
  Security secure(L"D:P(A;;FA;;;SY)(A;;FA;;;BA)");
  EXPECT_EQ(Create(f, OPEN_EXISTING), -ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Create(Dir() / "no" / "f.txt", OPEN_EXISTING), -ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(Create(f, TRUNCATE_EXISTING), -ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(Create(f, CREATE_NEW, "first", secure.get()), 0);
  // The descriptor granting only SYSTEM and Administrators gives the new file 0600.
  EXPECT_EQ(Mode(f), 0600u);
  EXPECT_EQ(Create(f, CREATE_NEW, "again"), -ERROR_FILE_EXISTS);
  EXPECT_EQ(Read(f), "first");

  // An existing file keeps its security: the descriptor applies only to a new file.
  fs::permissions(f, static_cast<fs::perms>(0644), fs::perm_options::replace);
  EXPECT_EQ(Create(f, CREATE_ALWAYS, "second", secure.get()), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Read(f), "second");
  EXPECT_EQ(Mode(f), 0644u);
  // OPEN_ALWAYS does not truncate. Writing "S" from offset 0 over "second" leaves "Second".
  EXPECT_EQ(Create(f, OPEN_ALWAYS, "S"), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Read(f), "Second");
  // TRUNCATE_EXISTING empties the file and leaves the error at 0, so the one byte written is all
  // that remains.
  EXPECT_EQ(Create(f, TRUNCATE_EXISTING, "3"), 0);
  EXPECT_EQ(Read(f), "3");

  const fs::path g = Dir() / "g.txt";
  EXPECT_EQ(Create(g, OPEN_ALWAYS, "new"), 0);
  // A new file created without a descriptor gets 0644.
  EXPECT_EQ(Mode(g), 0644u);
  EXPECT_EQ(Create(Dir() / "h.txt", CREATE_ALWAYS, "new"), 0);
  EXPECT_EQ(Create(Dir() / "i.txt", 9), -ERROR_INVALID_PARAMETER);
}

TEST_F(Files, ReadWriteAndHandles) {
  const fs::path f = Dir() / "data.bin";
  // Taken before any handle opens, so the last check shows every handle this test opened was
  // closed.
  const std::size_t handles_before = winsim::OpenKernelHandleCount();
  // The content holds a NUL and CR LF, so the string is built with an explicit length of 6. The
  // read below shows no byte is dropped or translated.
  ASSERT_EQ(Create(f, CREATE_NEW, std::string("a\0b\r\nc", 6)), 0);

  HANDLE h = CreateFileW(W(f).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buffer[16] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), std::string("a\0b\r\nc", 6));
  // A read at end of file succeeds with zero bytes.
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &got, nullptr));  // end of file
  EXPECT_EQ(got, 0u);
  // Set to 7 so the check below shows the failed write resets the count to 0.
  DWORD written = 7;
  EXPECT_FALSE(WriteFile(h, "x", 1, &written, nullptr));  // opened for reading only
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(written, 0u);
  // Flushing fails on this handle, which has no write access.
  EXPECT_FALSE(FlushFileBuffers(h));
  EXPECT_TRUE(CloseHandle(h));

  // After its close the handle is invalid, so a second close and a write both fail with
  // ERROR_INVALID_HANDLE.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(WriteFile(h, "x", 1, &written, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(winsim::OpenKernelHandleCount(), handles_before);
}

// A folder opened without FILE_FLAG_BACKUP_SEMANTICS is refused with ERROR_ACCESS_DENIED; with the
// flag it opens.
TEST_F(Files, FoldersOpenOnlyWithBackupSemantics) {
  HANDLE h = CreateFileW(W(Dir()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  h = CreateFileW(W(Dir()).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(h));
}

// A file with no other attribute reports FILE_ATTRIBUTE_NORMAL, and mode 0444 reports READONLY. A
// symbolic link as the last element reports REPARSE_POINT, plus DIRECTORY when made as a folder
// link, even when its target is missing.
TEST_F(Files, AttributesOfFilesFoldersAndLinks) {
  Plant(Dir() / "file", "x", 0644);
  Plant(Dir() / "readonly", "x", 0444);
  fs::create_directories(Dir() / "dir" / "inner");
  fs::create_symlink(Dir() / "file", Dir() / "file_link");
  fs::create_directory_symlink(Dir() / "dir", Dir() / "dir_link");
  fs::create_symlink(Dir() / "gone", Dir() / "dangling");
  struct Case {
    fs::path path;
    DWORD attributes;
  };
  for (const Case& c :
       {Case{Dir() / "file", FILE_ATTRIBUTE_NORMAL},
        Case{Dir() / "readonly", FILE_ATTRIBUTE_READONLY},
        Case{Dir() / "dir", FILE_ATTRIBUTE_DIRECTORY},
        Case{Dir() / "file_link", FILE_ATTRIBUTE_REPARSE_POINT},
        Case{Dir() / "dir_link", FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY},
        Case{Dir() / "dangling", FILE_ATTRIBUTE_REPARSE_POINT},
        // Links above the last element are followed.
        Case{Dir() / "dir_link" / "inner", FILE_ATTRIBUTE_DIRECTORY}}) {
    EXPECT_EQ(GetFileAttributesW(W(c.path).c_str()), c.attributes) << c.path;
  }
  EXPECT_EQ(GetFileAttributesW(W(Dir() / "none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A missing last name gives ERROR_FILE_NOT_FOUND, but a missing folder earlier in the path gives
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetFileAttributesW(W(Dir() / "none" / "x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// FILE_FLAG_OPEN_REPARSE_POINT opens the link itself. Reads and writes through that handle fail,
// and the target keeps its content.
TEST_F(Files, OpenReparsePointOpensTheLinkItself) {
  Plant(Dir() / "target", "secret", 0600);
  fs::create_symlink(Dir() / "target", Dir() / "link");
  HANDLE h = CreateFileW(W(Dir() / "link").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buffer[8];
  DWORD count = 0;
  EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, &count, nullptr));
  EXPECT_FALSE(WriteFile(h, "x", 1, &count, nullptr));
  EXPECT_TRUE(CloseHandle(h));
  // The link counts as an existing file for CREATE_NEW.
  EXPECT_EQ(Create(Dir() / "link", CREATE_NEW), -ERROR_FILE_EXISTS);
  EXPECT_EQ(Read(Dir() / "target"), "secret");
}

// Without MOVEFILE_REPLACE_EXISTING an existing target is refused with ERROR_ALREADY_EXISTS and
// left as it was; with the flag the source replaces it. A missing source, a folder as the target,
// and MOVEFILE_DELAY_UNTIL_REBOOT each fail with their own error.
TEST_F(Files, MoveReplacesOnlyWhenAsked) {
  Plant(Dir() / "new", "new", 0600);
  Plant(Dir() / "old", "old", 0666);
  EXPECT_FALSE(MoveFileExW(W(Dir() / "new").c_str(), W(Dir() / "old").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(Read(Dir() / "old"), "old");

  ASSERT_TRUE(MoveFileExW(W(Dir() / "new").c_str(), W(Dir() / "old").c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(Read(Dir() / "old"), "new");
  EXPECT_EQ(Mode(Dir() / "old"), 0600u);  // the moved file's own security goes with it
  EXPECT_FALSE(fs::exists(Dir() / "new"));

  EXPECT_FALSE(MoveFileExW(W(Dir() / "new").c_str(), W(Dir() / "x").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  fs::create_directory(Dir() / "folder");
  EXPECT_FALSE(MoveFileExW(W(Dir() / "old").c_str(), W(Dir() / "folder").c_str(),
                           MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(
      MoveFileExW(W(Dir() / "old").c_str(), W(Dir() / "y").c_str(), MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Folders created without a descriptor under ProgramDataDir take the ProgramData mode, at any
// depth. A folder given its own protected list stops that for its children, which get 0755. A file
// gets 0644, as the comment on the last check says.
TEST_F(Files, FoldersInheritProgramDatasListThatLetsUsersAdd) {
  const fs::path data = winsim::ProgramDataDir();
  EXPECT_EQ(Mode(data), winsim::kProgramDataMode);
  Security secure(kProtected);
  ASSERT_TRUE(CreateDirectoryW(W(data / "a").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(W(data / "a" / "b").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(W(data / "a" / "own").c_str(), secure.get()));
  ASSERT_TRUE(CreateDirectoryW(W(data / "a" / "own" / "c").c_str(), nullptr));
  ASSERT_EQ(Create(data / "a" / "f", CREATE_NEW, "x"), 0);
  EXPECT_EQ(Mode(data / "a"), winsim::kProgramDataMode);
  EXPECT_EQ(Mode(data / "a" / "b"), winsim::kProgramDataMode);
  EXPECT_EQ(Mode(data / "a" / "own"), 0700u);
  EXPECT_EQ(Mode(data / "a" / "own" / "c"), 0755u);
  EXPECT_EQ(Mode(data / "a" / "f"), 0644u);  // the add entry is for folders only
}

// Opens `p` for the test's sharing cases; INVALID_HANDLE_VALUE with the error on failure.
HANDLE Open(const fs::path& p, DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING) {
  return CreateFileW(W(p).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// For each pair the first open is held while the second is tried. In these cases the second is
// admitted only when it shares every access the first holds and the first shares every access the
// second asks for; otherwise it fails with ERROR_SHARING_VIOLATION. An open for
// FILE_READ_ATTRIBUTES alone is admitted either way.
TEST_F(Files, OpensFollowTheShareModesOfTheHandlesAlreadyOpen) {
  constexpr DWORD kR = GENERIC_READ;
  constexpr DWORD kW = GENERIC_WRITE;
  constexpr DWORD kRW = GENERIC_READ | GENERIC_WRITE;
  constexpr DWORD kAttributes = FILE_READ_ATTRIBUTES;
  constexpr DWORD kShareR = FILE_SHARE_READ;
  constexpr DWORD kShareRW = FILE_SHARE_READ | FILE_SHARE_WRITE;
  constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  struct Case {
    const char* name;
    DWORD first_access, first_share, second_access, second_share;
    bool admitted;
  };
  const Case cases[] = {
      {"readers sharing read", kR, kShareR, kR, kShareR, true},
      {"reader while the first denies read", kR, 0, kR, kShareAll, false},
      {"writer while the first shares only read", kR, kShareR, kW, kShareAll, false},
      {"reader that does not share the first's write", kW, kShareAll, kR, kShareR, false},
      {"reader sharing the first's write", kW, kShareRW, kR, kShareRW, true},
      {"deleter while the first shares read and write", kR, kShareRW, DELETE, kShareAll, false},
      {"deleter while the first shares delete", kR, kShareAll, DELETE, kShareAll, true},
      {"attributes only, first exclusive", kRW, 0, kAttributes, 0, true},
      {"reader after an exclusive attributes open", kAttributes, 0, kRW, 0, true},
  };
  const fs::path f = Dir() / "shared.txt";
  Plant(f, "content", 0644);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE first = Open(f, c.first_access, c.first_share);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Open(f, c.second_access, c.second_share);
    if (c.admitted) {
      EXPECT_NE(second, INVALID_HANDLE_VALUE);
      CloseHandle(second);
    } else {
      EXPECT_EQ(second, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    ASSERT_TRUE(CloseHandle(first));
    // The last handle's close ends the first open's claim.
    HANDLE again = Open(f, c.second_access, c.second_share);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
  }
}

// A write open refused for sharing must fail before its disposition acts. CREATE_ALWAYS and
// TRUNCATE_EXISTING leave the content in place, and OPEN_ALWAYS does not touch it.
TEST_F(Files, AnOpenRefusedForSharingLeavesTheFileAlone) {
  const fs::path f = Dir() / "kept.txt";
  Plant(f, "content", 0644);
  HANDLE reader = Open(f, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  for (const DWORD disposition : {CREATE_ALWAYS, TRUNCATE_EXISTING, OPEN_ALWAYS}) {
    SCOPED_TRACE(disposition);
    EXPECT_EQ(Open(f, GENERIC_WRITE, FILE_SHARE_READ, disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(Read(f), "content");
  }
  CloseHandle(reader);
}

// A replacing move fails while the target is held open. Without delete sharing it gives
// ERROR_SHARING_VIOLATION, and with delete sharing ERROR_ACCESS_DENIED. Each failure leaves both
// files as they were, and the move succeeds once the handle closes.
TEST_F(Files, MoveDoesNotReplaceATargetThatIsOpenOrReadOnly) {
  const fs::path from = Dir() / "new";
  const fs::path to = Dir() / "old";
  // Gives ERROR_SUCCESS or the move's last error, so each check compares one value.
  auto move = [&] {
    return MoveFileExW(W(from).c_str(), W(to).c_str(), MOVEFILE_REPLACE_EXISTING)
               ? DWORD{ERROR_SUCCESS}
               : GetLastError();
  };
  struct Case {
    const char* name;
    DWORD target_share;  // the target is held open for reading with this share mode
    DWORD error;
  };
  const Case cases[] = {
      {"target open without delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE,
       ERROR_SHARING_VIOLATION},
      // Delete sharing lets the target be opened for delete, but an open file is not superseded.
      {"target open with delete sharing", FILE_SHARE_READ | FILE_SHARE_DELETE, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Planted again each round because the previous round's successful move took the source away.
    Plant(from, "new", 0600);
    Plant(to, "old", 0600);
    HANDLE held = Open(to, GENERIC_READ, c.target_share);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(move(), c.error);
    EXPECT_EQ(Read(to), "old");
    EXPECT_EQ(Read(from), "new");
    CloseHandle(held);
    EXPECT_EQ(move(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(Read(to), "new");
  }

  // A read-only target, mode 0444, is refused with ERROR_ACCESS_DENIED even with
  // MOVEFILE_REPLACE_EXISTING.
  Plant(from, "new", 0600);
  Plant(to, "read-only", 0444);
  ASSERT_NE(GetFileAttributesW(W(to).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_EQ(move(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(Read(to), "read-only");

  // The source is opened for delete: its opens must share delete access.
  fs::remove(to);
  // Held open sharing only read, so the move's delete open of the source is a sharing violation.
  HANDLE source = Open(from, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(source, INVALID_HANDLE_VALUE);
  EXPECT_EQ(move(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(fs::exists(from));
  CloseHandle(source);
  EXPECT_EQ(move(), static_cast<DWORD>(ERROR_SUCCESS));
}

// DeleteFileW removes a file, failing with ERROR_FILE_NOT_FOUND once it is gone and with
// ERROR_ACCESS_DENIED on a folder.
TEST_F(Files, DeleteFiles) {
  Plant(Dir() / "f", "x", 0600);
  fs::create_symlink(Dir() / "f", Dir() / "link");
  EXPECT_TRUE(DeleteFileW(W(Dir() / "link").c_str()));  // the link, not its target
  EXPECT_TRUE(fs::exists(Dir() / "f"));
  EXPECT_TRUE(DeleteFileW(W(Dir() / "f").c_str()));
  EXPECT_FALSE(fs::exists(Dir() / "f"));
  EXPECT_FALSE(DeleteFileW(W(Dir() / "f").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileW(W(Dir()).c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
