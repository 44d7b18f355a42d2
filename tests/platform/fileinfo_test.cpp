// What a file is beyond its contents: the stamp that tells a changed or replaced
// file, where a link leads, and handing a new file the permissions, owner and
// group of another.

#include "platform/fileinfo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/testsupport.h"

namespace {

using testing_support::MakeDir;
using testing_support::TempDir;
using testing_support::WriteFile;

// A failed query is reported with its path but does not end the test; the caller then gets a stamp
// that was not filled in.
FileStamp PathStamp(const std::string& p) {
  FileStamp s;
  EXPECT_EQ(QueryPathStamp(Str(p), s), NO_ERROR) << p;
  return s;
}

TEST(FileStamp, TellsAChangedOrReplacedFile) {
  TempDir t;
  const std::string f = t / "LIST";
  // Five bytes with the line end. The mode checked below is 0640 alone, without the file type bits
  // that stat puts in the same field.
  WriteFile(f, "one\r\n", 0640);
  const FileStamp before = PathStamp(f);
  EXPECT_EQ(before.Size, 5u);
  EXPECT_EQ(before.Mode, 0640u);
  EXPECT_EQ(before.Owner, geteuid());

  // A stamp taken through an open handle has to agree with one taken by path, or comparing the two
  // would report a change that never happened.
  int fd = open(f.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  FileStamp byHandle;
  ASSERT_EQ(QueryFileStamp(static_cast<HFILE>(fd), byHandle), NO_ERROR);
  EXPECT_TRUE(SameFileUnchanged(before, byHandle));
  close(fd);

  // Appended to.
  int w = open(f.c_str(), O_WRONLY | O_APPEND);
  ASSERT_EQ(write(w, "two\r\n", 5), 5);
  close(w);
  EXPECT_FALSE(SameFileUnchanged(before, PathStamp(f)));

  // Replaced by a file of the same size and the same modification time.
  const FileStamp appended = PathStamp(f);
  // Ten bytes, the size the old file has after the append. With the times copied below, neither
  // size nor modification time can tell the two files apart.
  WriteFile(t / "NEW", "one\r\ntwo\r\n");
  struct stat st;
  // The times are read before the rename, while the name still leads to the old file.
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, (t / "NEW").c_str(), times, 0), 0);
  ASSERT_EQ(rename((t / "NEW").c_str(), f.c_str()), 0);
  const FileStamp replaced = PathStamp(f);
  EXPECT_EQ(replaced.Size, appended.Size);
  EXPECT_FALSE(SameFileUnchanged(appended, replaced));

  // Only the modification time moved.
  timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 5, st.st_mtim.tv_nsec}};
  // The file itself stays in place; st holds the modification time it was given above, so it moves
  // by exactly five seconds.
  ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), later, 0), 0);
  EXPECT_FALSE(SameFileUnchanged(replaced, PathStamp(f)));

  FileStamp none;
  EXPECT_EQ(QueryPathStamp(Str(t / "MISSING"), none), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(QueryFileStamp(static_cast<HFILE>(0xFFFFFFF0u), none), ERROR_INVALID_HANDLE);
}

TEST(LinkTarget, FollowsEveryLinkToTheFile) {
  TempDir t;
  MakeDir(t / "a");
  MakeDir(t / "b");
  WriteFile(t / "b/FILE", "x");
  // A relative target counts from the directory that holds the link, so HOP in a needs "../b" to
  // reach FILE. LINK then takes two hops.
  ASSERT_EQ(symlink("../b/FILE", (t / "a/HOP").c_str()), 0);
  ASSERT_EQ(symlink("a/HOP", (t / "LINK").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (t / "DANGLING").c_str()), 0);
  const std::string real = testing_support::RealPath(t / "b/FILE");

  Str target;
  // Starts as true, so the check for false proves that the call writes it.
  bool isLink = true;
  ASSERT_EQ(QueryLinkTarget(Str(t / "b/FILE"), target, isLink), NO_ERROR);
  EXPECT_FALSE(isLink);
  // A path that is no link comes back as it was given, while a link gives the resolved path.
  EXPECT_EQ(target.str(), t / "b/FILE");

  ASSERT_EQ(QueryLinkTarget(Str(t / "LINK"), target, isLink), NO_ERROR);
  EXPECT_TRUE(isLink);
  EXPECT_EQ(target.str(), real);

  EXPECT_EQ(QueryLinkTarget(Str(t / "DANGLING"), target, isLink), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(QueryLinkTarget(Str(t / "MISSING"), target, isLink), ERROR_FILE_NOT_FOUND);

  // A target whose path does not fit into a text is refused, never cut.
  std::string deep = t.path;
  // Each round adds 41 characters until the path has at least 300. Every single name stays short
  // enough for the host, so only the whole path is too long.
  while (deep.size() < 300) {
    deep += "/" + std::string(40, 'd');
    MakeDir(deep);
  }
  WriteFile(deep + "/FILE", "x");
  ASSERT_EQ(symlink((deep + "/FILE").c_str(), (t / "FAR").c_str()), 0);
  EXPECT_EQ(QueryLinkTarget(Str(t / "FAR"), target, isLink), ERROR_FILENAME_EXCED_RANGE);
}

// The mask keeps the setuid, setgid and sticky bits besides the permissions. If stat fails, the
// zeroed st gives 0.
mode_t ModeOf(const std::string& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(TakeOwnerAndMode, GivesTheBitsOfAnotherFile) {
  TempDir t;
  // 0666 would lose bits if the umask were applied, and 0400 takes away write permission while the
  // file is still open for writing.
  for (ULONG mode : {0600u, 0640u, 0644u, 0400u, 0666u}) {
    SCOPED_TRACE(mode);
    const std::string f = t / "NEW";
    // O_EXCL refuses an existing name, so the file of the previous round has to go first. In the
    // first round there is nothing to remove.
    unlink(f.c_str());
    int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    FileStamp like;
    like.Mode = mode;
    // The process's own user and group, so this case also runs without root.
    like.Owner = geteuid();
    like.Group = getegid();
    EXPECT_EQ(TakeOwnerAndMode(static_cast<HFILE>(fd), like), NO_ERROR);
    close(fd);
    EXPECT_EQ(ModeOf(f), mode);
  }
}

TEST(TakeOwnerAndMode, OwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand files to other users";
  TempDir t;
  const std::string f = t / "NEW";
  FileStamp like;
  like.Mode = 0640;
  // Owner and group differ, so a mix-up of the two would show.
  like.Owner = 65534;
  like.Group = 65533;
  int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_EQ(TakeOwnerAndMode(static_cast<HFILE>(fd), like), NO_ERROR);
  close(fd);
  struct stat st {};
  ASSERT_EQ(stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65533u);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
