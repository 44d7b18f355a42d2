// The differential oracle of the sorting (tests/oracle/oracle.h) with scenes
// made from the fuzzer's bytes: the first byte picks the locale (C, C.UTF-8,
// ISO-8859-1) and, when it can be had, a file directory on tmpfs; the rest
// drives the same generator as the whole-program test's seeds. The sorting
// runs in-process over the scene (and, for a scene with a second call, again
// after a model of Crosspoint's import) and its lines are read back; the
// model's findings stop the run.

#include <sys/mman.h>
#include <sys/vfs.h>

#include <set>
#include <string>
#include <vector>

#include "console/console.h"
#include "driver/driver.h"
#include "fileio/fileops.h"
#include "fileio/paths.h"
#include "fuzzsupport.h"
#include "oracle/oracle.h"
#include "platform/codepage.h"
#include "platform/hostnames.h"
#include "platform/hostpath.h"
#include "platform/listingcache.h"

namespace {

std::string g_isoDir;  // LOCPATH of the ISO-8859-1 locale, "" when it cannot be made
std::string g_tmpfs;   // a folder on /dev/shm, "" when there is none
int g_locale = -1;

void MakeLocale() {
  const std::string dir = fuzz::WorkDir() + "/locales";
  mkdir(dir.c_str(), 0755);
  const std::string cmd = "localedef -c -i de_DE -f ISO-8859-1 " + dir + "/de_DE.ISO-8859-1 >/dev/null 2>&1";
  if (system(cmd.c_str()) >= 0) {
    struct stat st;
    if (stat((dir + "/de_DE.ISO-8859-1").c_str(), &st) == 0) g_isoDir = dir;
  }
}

void MakeTmpfs() {
  struct statfs fs;
  if (statfs("/dev/shm", &fs) != 0 || fs.f_type != 0x01021994) return;
  char tmpl[] = "/dev/shm/ruvane-fuzz-oracle-XXXXXX";
  if (mkdtemp(tmpl) != nullptr) g_tmpfs = tmpl;
}

// 0 C, 1 C.UTF-8, 2 ISO-8859-1; the code page boundary follows it.
void UseLocale(int which) {
  if (which == 2 && g_isoDir.empty()) which = 0;
  if (which == g_locale) return;
  static const char* const kNames[] = {"C", "C.UTF-8", "de_DE.ISO-8859-1"};
  setenv("LC_ALL", kNames[which], 1);
  if (which == 2) setenv("LOCPATH", g_isoDir.c_str(), 1);
  InitCodePage();
  ForgetHostNames();
  g_locale = which;
}

// Runs the sorting over the inbound with standard output into a memory file;
// what it wrote.
std::string Sort() {
  const int mem = memfd_create("oracle-out", 0);
  if (mem < 0) abort();
  const int saved = dup(1);
  dup2(mem, 1);
  StartSorting();
  ForEachFile(JoinPath(Run.Box.InboundDir, "*.*", ""), FILE_ARCHIVED | FILE_HIDDEN, SortReceivedFile);
  FinishSorting();
  EndOutput();
  dup2(saved, 1);
  close(saved);
  std::string out;
  lseek(mem, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(mem, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(mem);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  MakeLocale();
  MakeTmpfs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::Input input(data, size);
  const unsigned flags = static_cast<unsigned char>(input.view()[0]);
  UseLocale(static_cast<int>(flags % 3));
  const bool tmpfs = (flags & 0x10) != 0 && !g_tmpfs.empty();

  const std::string root = fuzz::WorkDir() + "/o";
  const std::string inbound = root + "/in";
  const std::string files = (tmpfs ? g_tmpfs : root) + "/files";
  fuzz::RemoveTree(root);
  fuzz::RemoveTree(files);
  if (mkdir(root.c_str(), 0755) != 0 || mkdir(inbound.c_str(), 0755) != 0 || mkdir(files.c_str(), 0755) != 0) {
    abort();
  }

  oracle::Source src = oracle::ByteSource(input.view().substr(1));
  const oracle::Scene scene = oracle::MakeScene(src, 0);
  oracle::Lay(scene.files, inbound, files);
  if (scene.noFileDir) rmdir(files.c_str());
  ForgetDirectoryListings();

  Run.Box.InboundDir = Str(PathFromHost(inbound));
  Run.Box.FileDir = Str(PathFromHost(files));
  oracle::SiteFacts facts{Run.Box.InboundDir.size(), Run.Box.FileDir.size(), HostIsUtf8(), scene.noFileDir};
  std::string out = Sort();
  std::vector<std::string> problems =
      oracle::Check(scene.files, facts, oracle::TakeSnapshot(inbound, files, root), out, {});
  if (problems.empty() && !scene.second.empty()) {
    // The next call after Crosspoint's import: held files move on first.
    std::set<std::string> imported;
    std::vector<oracle::SceneFile> placed = oracle::Import(inbound, files, imported);
    if (scene.noFileDir) mkdir(files.c_str(), 0755);
    ForgetDirectoryListings();
    facts.fileDirMissing = false;
    const std::vector<oracle::SceneFile> laid = oracle::Lay(scene.second, inbound, files);
    ForgetDirectoryListings();
    placed.insert(placed.end(), laid.begin(), laid.end());
    out = Sort();
    problems = oracle::Check(placed, facts, oracle::TakeSnapshot(inbound, files, root), out, imported);
    for (std::string& p : problems) p = "second run: " + p;
  }
  if (!problems.empty()) {
    for (const std::string& p : problems) fprintf(stderr, "%s\n", p.c_str());
    fprintf(stderr, "scene:\n%s", oracle::Describe(scene.files).c_str());
    if (!scene.second.empty()) fprintf(stderr, "second call:\n%s", oracle::Describe(scene.second).c_str());
    fprintf(stderr, "lines of the sorting:\n%s", out.c_str());
    fuzz::Check(false, "the oracle's model");
  }
  fuzz::RemoveTree(root);
  fuzz::RemoveTree(files);
  ForgetHostNames();
  return 0;
}
