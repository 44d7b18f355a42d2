// The request-list conversion over an arbitrary list.
//
// The first input byte picks the surroundings (an existing request file with two
// lines, one without a final line end, a leftover REQUEST.TMP); the rest is
// REQUEST.DAT. After the conversion, every request is in exactly one place:
// either nothing changed at all, or the list holds exactly the other servers'
// records and the request file holds its old lines followed by every request of
// this server's records.

#include <dirent.h>

#include <string>
#include <vector>

#include "config/boxconfig.h"
#include "config/text.h"
#include "fileio/handlefile.h"
#include "fuzzsupport.h"
#include "mailer/requests.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  return 0;
}

namespace {

struct Record {
  std::string node, request;
};

// The list as the program's own line reader sees it, in records of three lines.
std::vector<Record> ReadRecords(const std::string& path) {
  std::vector<Record> out;
  FileHandle h = 0;
  if (OpenRead(h, Str(path)) != 0) return out;
  size_t guard = 0;
  while (!EndOfFile(h) && ++guard < 1000000) {
    Str l[3];
    for (Str& s : l) ReadLine(h, s);
    out.push_back({l[0].str(), l[1].str()});
  }
  CloseFile(h);
  return out;
}

// Which lines of the bytes are longer than 255 (lines end at CR, which takes one
// LF after it along; ^Z ends everything), by line number from 0.
std::vector<bool> LongLines(std::string_view b) {
  std::vector<bool> out(1, false);
  size_t run = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    char c = b[i];
    if (c == '\x1a') break;
    if (c == '\r') {
      if (i + 1 < b.size() && b[i + 1] == '\n') ++i;
      run = 0;
      out.push_back(false);
      continue;
    }
    if (++run > 255) out.back() = true;
  }
  return out;
}

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i + 1 < bytes.size() + 1; ++i) {
    if (i + 1 < bytes.size() && bytes[i] == '\r' && bytes[i + 1] == '\n') {
      out.push_back(bytes.substr(start, i - start));
      start = i + 2;
      ++i;
    }
  }
  if (start < bytes.size()) out.push_back(bytes.substr(start));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz::Input in(data, size);
  unsigned mode = static_cast<unsigned char>(in.view()[0]);
  std::string list(in.view().substr(1));

  const std::string dir = fuzz::WorkDir();
  const std::string xp = dir + "/xp";
  const std::string out = dir + "/out";
  mkdir(xp.c_str(), 0755);
  mkdir(out.c_str(), 0755);
  const std::string dat = xp + "/REQUEST.DAT";
  const std::string tmp = xp + "/REQUEST.TMP";
  const std::string req = out + "/00F00001.REQ";
  fuzz::Put(dat, list);
  fuzz::Remove(req);
  fuzz::Remove(tmp);
  std::string oldReq;
  if (mode & 1) oldReq = "OLD1\r\nOLD2\r\n";
  if (mode & 2) oldReq += "TORN";
  if (!oldReq.empty() || (mode & 8)) fuzz::Put(req, oldReq);
  if (mode & 4) fuzz::Put(tmp, "LEFT\r\n");

  std::vector<Record> records = ReadRecords(dat);
  BoxConfig cfg;
  cfg.Addresses = "2:240/1.5 2:240/2.7 1:1/1.1";
  cfg.OutboundDir = Str(out);

  try {
    ConvertFileRequests("00F00001", cfg, Str(xp));
  } catch (const fuzz::FatalCalled&) {
    fuzz::Check(false, "no fatal error with both directories in place");
  }

  bool reqExists = false;
  std::string newList = fuzz::Get(dat);
  std::string newReq = fuzz::Get(req, &reqExists);
  if (mode & 4) fuzz::Check(fuzz::Get(tmp) == "LEFT\r\n", "leftover REQUEST.TMP untouched");

  // The selection rule, written out here on its own.
  auto forServer = [&](const std::string& node) {
    return (" " + cfg.Addresses.str()).find(" " + node + ".") != std::string::npos;
  };
  std::vector<std::string> others;
  std::vector<std::string> wanted;
  bool tooLong = false;
  std::string expectList;
  for (const Record& r : records) {
    if (forServer(r.node)) {
      Str rest(r.request);
      while (!rest.empty()) {
        Str word = ExtractToken(rest, ' ');
        Str line = ReplaceAll(word, "/", " !");
        // A request that grows past 255 bytes cannot be written whole.
        if (line.cut()) tooLong = true;
        if (!word.empty()) wanted.push_back(line.str());
      }
    } else {
      expectList += r.node + "\r\n" + r.request + "\r\n\r\n";
    }
  }

  // No stray temporary list is left beside the request list.
  DIR* d = opendir(xp.c_str());
  fuzz::Check(d != nullptr, "xp directory");
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == ".." || n == "REQUEST.DAT" || ((mode & 4) && n == "REQUEST.TMP")) continue;
    fuzz::Check(false, "stray file in the Crosspoint directory");
  }
  closedir(d);

  bool existedBefore = !oldReq.empty() || (mode & 8);
  // A node or request line too long to carry over whole undoes the conversion; a
  // long third line (never evaluated, written back empty) may be dropped.
  std::vector<bool> longLines = LongLines(list);
  bool mustUndo = tooLong, mayUndo = false;
  for (size_t i = 0; i < longLines.size(); ++i) {
    if (!longLines[i]) continue;
    if (i % 3 == 2) mayUndo = true;
    else mustUndo = true;
  }
  // Records behind a ^Z that ends the list early would vanish from a rewritten
  // list: such a list stays as it is (unless a long line came first, whose
  // skipped rest may hide the ^Z from the reader).
  size_t ctrlZ = list.find('\x1a');
  if (ctrlZ != std::string::npos && ctrlZ + 1 < list.size()) {
    bool anyLong = false;
    for (bool b : longLines) anyLong = anyLong || b;
    if (anyLong) mayUndo = true;
    else mustUndo = true;
  }
  bool undone = newList == list && reqExists == existedBefore && newReq == oldReq;
  if (mustUndo || (mayUndo && undone)) {
    // Undone: the list and the request file exactly as they were.
    fuzz::Check(newList == list, "long line: list unchanged");
    fuzz::Check(reqExists == existedBefore && newReq == oldReq, "long line: request file unchanged");
    return 0;
  }
  fuzz::Check(newList == expectList, "list holds exactly the other servers' records");
  std::vector<std::string> oldLines = Lines(oldReq);
  std::vector<std::string> newLines = Lines(newReq);
  fuzz::Check(newLines.size() >= oldLines.size(), "old requests kept");
  for (size_t i = 0; i < oldLines.size(); ++i) fuzz::Check(newLines[i] == oldLines[i], "old line kept");
  if (!oldReq.empty() && reqExists)
    fuzz::Check(newReq.compare(0, oldReq.size(), oldReq) == 0, "old bytes kept at the start");
  std::vector<std::string> added;
  for (size_t i = oldLines.size(); i < newLines.size(); ++i)
    if (!newLines[i].empty()) added.push_back(newLines[i]);
  fuzz::Check(added == wanted, "every request of the server in the request file, in order");
  if (reqExists && !newReq.empty()) {
    fuzz::Check(newReq.size() >= 2 && newReq.compare(newReq.size() - 2, 2, "\r\n") == 0,
                "request file ends with a line end");
  }
  if (oldLines.empty() && wanted.empty())
    fuzz::Check(!reqExists || newReq.find_first_not_of("\r\n") == std::string::npos,
                "no request, no request file");
  return 0;
}
