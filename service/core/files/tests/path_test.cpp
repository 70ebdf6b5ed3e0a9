#include <string>

#include <gtest/gtest.h>

#include "files/path.h"

namespace {

struct PartsCase {
  const wchar_t* path;
  const wchar_t* parent;
  const wchar_t* file_name;
  const wchar_t* extension;
  const wchar_t* stem;
};

TEST(PathParts, TakesWindowsPathsApartWithEitherSeparator) {
  const PartsCase cases[] = {
      {L"C:\\ProgramData\\ORVANE\\leaf.conf", L"C:\\ProgramData\\ORVANE", L"leaf.conf", L".conf",
       L"leaf"},
      {L"C:/ProgramData/ORVANE/leaf.conf", L"C:/ProgramData/ORVANE", L"leaf.conf", L".conf",
       L"leaf"},
      {L"C:\\a/b\\c.txt", L"C:\\a/b", L"c.txt", L".txt", L"c"},
      {L"C:\\a\\\\b", L"C:\\a", L"b", L"", L"b"},
      // Trailing separators name the same element.
      {L"C:\\Games\\X\\", L"C:\\Games", L"X", L"", L"X"},
      {L"C:\\Games\\X//", L"C:\\Games", L"X", L"", L"X"},
      // A drive root stays a root.
      {L"C:\\", L"C:\\", L"", L"", L""},
      {L"C:/", L"C:/", L"", L"", L""},
      {L"C:\\a", L"C:\\", L"a", L"", L"a"},
      {L"d:\\log.txt", L"d:\\", L"log.txt", L".txt", L"log"},
      // The long-path prefix belongs to the root.
      {L"\\\\?\\C:\\a\\b.dll", L"\\\\?\\C:\\a", L"b.dll", L".dll", L"b"},
      {L"\\\\?\\C:\\a", L"\\\\?\\C:\\", L"a", L"", L"a"},
      {L"\\\\?\\C:\\", L"\\\\?\\C:\\", L"", L"", L""},
      {L"\\\\server\\share\\f.ini", L"\\\\server\\share\\", L"f.ini", L".ini", L"f"},
      // Dots.
      {L"C:\\x\\archive.tar.gz", L"C:\\x", L"archive.tar.gz", L".gz", L"archive.tar"},
      {L"C:\\x\\.config", L"C:\\x", L".config", L"", L".config"},
      {L"C:\\x.d\\README", L"C:\\x.d", L"README", L"", L"README"},
      {L"C:\\x\\..", L"C:\\x", L"..", L"", L".."},
      // Relative names.
      {L"name.exe", L"", L"name.exe", L".exe", L"name"},
      {L"", L"", L"", L"", L""},
      {L"dir\\name", L"dir", L"name", L"", L"name"},
  };
  for (const PartsCase& c : cases) {
    EXPECT_EQ(common::path::Parent(c.path), c.parent) << c.path;
    EXPECT_EQ(common::path::FileName(c.path), c.file_name) << c.path;
    EXPECT_EQ(common::path::Extension(c.path), c.extension) << c.path;
    EXPECT_EQ(common::path::Stem(c.path), c.stem) << c.path;
  }
}

TEST(PathParts, ParentOfARootIsThatRootSoClimbingEnds) {
  std::wstring path = L"C:\\a\\b\\c";
  int steps = 0;
  for (std::wstring up = common::path::Parent(path); up != path; up = common::path::Parent(path)) {
    path = up;
    ASSERT_LT(++steps, 10);
  }
  EXPECT_EQ(path, L"C:\\");
  EXPECT_EQ(steps, 3);
}

TEST(PathJoin, PutsOneBackslashBetween) {
  struct Case {
    const wchar_t* dir;
    const wchar_t* name;
    const wchar_t* joined;
  };
  const Case cases[] = {
      {L"C:\\ProgramData", L"ORVANE", L"C:\\ProgramData\\ORVANE"},
      {L"C:\\", L"ProgramData", L"C:\\ProgramData"},
      {L"C:/", L"x", L"C:/x"},
      {L"C:\\Games\\", L"X\\game.exe", L"C:\\Games\\X\\game.exe"},
      {L"C:\\Games", L"\\X", L"C:\\Games\\X"},
      {L"C:/Games", L"X/game.exe", L"C:/Games\\X/game.exe"},
      {L"\\\\?\\C:\\", L"a", L"\\\\?\\C:\\a"},
      {L"C:", L"x", L"C:\\x"},
      {L"", L"leaf.conf", L"leaf.conf"},
      {L"C:\\x", L"", L"C:\\x"},
      {L"C:\\\u0418\u0433\u0440\u044B", L"Spiel \u00DCber Alles", L"C:\\\u0418\u0433\u0440\u044B\\Spiel \u00DCber Alles"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(common::path::Join(c.dir, c.name), c.joined) << c.dir << L" + " << c.name;
  }
}

TEST(PathJoin, TakesApartWhatItJoined) {
  const std::wstring joined = common::path::Join(L"D:\\\u0418\u0433\u0440\u044B\\Steam", L"steam.exe");
  EXPECT_EQ(common::path::Parent(joined), L"D:\\\u0418\u0433\u0440\u044B\\Steam");
  EXPECT_EQ(common::path::FileName(joined), L"steam.exe");
}

}  // namespace
