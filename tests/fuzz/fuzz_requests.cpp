// The request-list conversion over an arbitrary list.
//
// The first input byte picks the surroundings (an existing request file with two
// lines, one without a final line end, a leftover REQUEST.TMP, a new list that a
// killed run left); the rest is REQUEST.DAT. After the conversion, every request
// is in exactly one place: either nothing changed at all, or the list holds
// exactly the other servers' records and the request file holds its old lines
// followed by every request of this server's records, as often as the list
// names it, less one appearance for each old line that holds it. A second
// conversion of the same list, as after a run killed before the list was
// replaced, appends nothing. What the conversion should have read is worked out
// here on its own, from the bytes, by the rules of the line reader and of
// the list's lines: a record begins at a node address, the crash mark may
// follow it, its request line is the next line that is neither empty, a node
// address nor a crash mark, and every other line that holds text stays in the
// list where it stood.

#include <dirent.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "config/boxconfig.h"
#include "config/text.h"
#include "fidonet/address.h"
#include "fuzzsupport.h"
#include "mailer/requests.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Setup();
  return 0;
}

namespace {

struct Line {
  std::string text;
  bool cut = false;  // longer than 255 bytes: the rest was passed over
};

// The lines of the list as the line reader gives them: a line ends at CR (which
// takes one LF after it along) or at a lone LF; a ^Z ends the file; a line of
// more than 255 bytes keeps its first 255 and the rest up to its end is passed
// over. `behind` tells whether bytes follow the ^Z that ended the file.
std::vector<Line> ReaderLines(std::string_view b, bool& behind) {
  std::vector<Line> out;
  behind = false;
  size_t i = 0;
  while (i < b.size()) {
    Line l;
    size_t start = i;
    while (i < b.size() && b[i] != '\r' && b[i] != '\n' && b[i] != '\x1a') ++i;
    l.text.assign(b.substr(start, i - start));
    if (l.text.size() > 255) {
      l.text.resize(255);
      l.cut = true;
    }
    out.push_back(l);
    if (i >= b.size()) break;
    if (b[i] == '\x1a') {
      behind = i + 1 < b.size();
      break;
    }
    if (b[i] == '\r' && i + 1 < b.size() && b[i + 1] == '\n') ++i;
    ++i;
  }
  return out;
}

std::string Trimmed(const std::string& t) {
  size_t a = 0, e = t.size();
  while (a < e && t[a] == ' ') ++a;
  while (e > a && t[e - 1] == ' ') --e;
  return t.substr(a, e - a);
}

bool IsNode(const std::string& t) { return fidonet::IsAddressText(Str(t).view()) && t.find('.') == std::string::npos; }

bool IsCrash(std::string t) {
  if (t.size() == 7 && t.front() == '\xAE' && t.back() == '\xAF') t = t.substr(1, 5);
  for (char& ch : t) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return t == "CRASH";
}

// The point's addresses below (cfg.Addresses) as node and domain.
const char* const kOwn[][2] = {{"2:240/1", "fidonet"}, {"2:240/2", "fidonet"}, {"1:1/1", "othernet"}};

bool ForServer(const std::string& node) {
  const size_t at = node.find('@');
  std::string domain = at == std::string::npos ? "" : node.substr(at + 1);
  for (char& ch : domain) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const auto& own : kOwn) {
    if (node.substr(0, at) == own[0] && (at == std::string::npos || domain == own[1])) return true;
  }
  return false;
}

// What the conversion makes of the lines: the list written back, the server's
// request lines in order, and what the check counts.
struct Reading {
  std::string listAfter;
  std::vector<std::string> requestLines;
  size_t nodes = 0;
  size_t others = 0;
  bool cut = false;
};

Reading Read(const std::vector<Line>& lines) {
  Reading r;
  enum { Loose, AfterNode, SeekRequest, AfterRequest } state = Loose;
  bool selected = false, wrote = false, gap = false;
  auto keep = [&](const std::string& l) {
    if (gap) r.listAfter += "\r\n";
    gap = false;
    wrote = true;
    r.listAfter += l + "\r\n";
  };
  for (const Line& l : lines) {
    r.cut = r.cut || l.cut;
    const std::string t = Trimmed(l.text);
    if (t.empty()) {
      gap = wrote;
      if (state == AfterNode) state = SeekRequest;
    } else if (IsNode(t)) {
      ++r.nodes;
      if (wrote) r.listAfter += "\r\n";
      wrote = gap = false;
      selected = ForServer(t);
      if (!selected) keep(l.text);
      state = AfterNode;
    } else if (state == AfterNode && IsCrash(t)) {
      if (!selected) keep(l.text);
      state = SeekRequest;
    } else if ((state == AfterNode || state == SeekRequest) && !IsCrash(t)) {
      if (selected) r.requestLines.push_back(t);
      if (!selected) keep(l.text);
      state = AfterRequest;
    } else {
      ++r.others;
      keep(l.text);
    }
  }
  if (wrote) r.listAfter += "\r\n";
  return r;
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
  const std::string killed = xp + "/.REQUEST.DAT.k1lled";
  fuzz::Remove(killed);
  if (mode & 16) fuzz::Put(killed, "LEFT\r\n");

  bool behind = false;
  const Reading reading = Read(ReaderLines(list, behind));
  BoxConfig cfg;
  cfg.Addresses = "2:240/1.5 2:240/2.7@FidoNet 1:1/1.1@othernet";
  cfg.OutboundDir = Str(out);

  // The check before a call reads the list and changes nothing.
  RequestSurvey survey;
  SurveyFileRequests(cfg, Str(xp), survey);
  fuzz::Check(fuzz::Get(dat) == list, "the survey leaves the list as it is");
  bool surveyReq = false;
  fuzz::Get(req, &surveyReq);
  fuzz::Check(surveyReq == (!oldReq.empty() || (mode & 8)), "the survey makes no request file");

  try {
    ConvertFileRequests("00F00001", cfg, Str(xp));
  } catch (const fuzz::FatalCalled&) {
    fuzz::Check(false, "no fatal error with both directories in place");
  }

  bool reqExists = false;
  std::string newList = fuzz::Get(dat);
  std::string newReq = fuzz::Get(req, &reqExists);
  if (mode & 4) fuzz::Check(fuzz::Get(tmp) == "LEFT\r\n", "leftover REQUEST.TMP untouched");

  std::vector<std::string> wanted;
  std::size_t listed = 0;  // the server's requests in the list, as often as it names them
  // Each line that the request file held before covers one appearance of its
  // request; the others are appended as the list has them.
  const std::vector<std::string> oldLines = Lines(oldReq);
  std::map<std::string, int> held;
  for (const std::string& l : oldLines) ++held[l];
  // Records behind a ^Z would vanish from a rewritten list, and a line that is
  // cut cannot be carried over whole.
  bool mustUndo = behind || reading.cut;
  for (const std::string& request : reading.requestLines) {
    Str rest(request);
    while (!rest.empty()) {
      Str word = ExtractToken(rest, ' ');
      if (!word.empty() && word[0] == '>') word = word.substr(1);
      // A request that grows past 255 bytes cannot be written whole.
      std::string line;
      for (char ch : word.view()) line += ch == '/' ? std::string(" !") : std::string(1, ch);
      if (line.size() > 255) mustUndo = true;
      if (line.empty()) continue;
      ++listed;
      if (held[line] > 0) {
        --held[line];
      } else {
        wanted.push_back(line);
      }
    }
  }
  const std::string& expectList = reading.listAfter;

  // The survey found what makes the conversion undo its reading, and else
  // every record, every line that is no request, and every request of this
  // server.
  const bool unreadable = behind || reading.cut;
  fuzz::Check(survey.Present, "the survey sees the list");
  fuzz::Check((survey.Error != NO_ERROR) == unreadable, "the survey finds what stops the reading");
  if (!unreadable) {
    fuzz::Check(survey.Records == reading.nodes, "the survey counts every record");
    fuzz::Check(survey.PassedOver == reading.others, "the survey counts every line that is no request");
    fuzz::Check(survey.ForServer == listed, "the survey counts every request of the server");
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
  if (mustUndo) {
    // Undone: the list and the request file exactly as they were.
    fuzz::Check(newList == list, "undone: list unchanged");
    fuzz::Check(reqExists == existedBefore && newReq == oldReq, "undone: request file unchanged");
    return 0;
  }
  fuzz::Check(newList == expectList, "list holds the other servers' records and every line that is no request");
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

  // Killed after the request file reached the disk, before the new list took
  // the old one's place: the next run finds the old list and appends nothing.
  fuzz::Put(dat, list);
  try {
    ConvertFileRequests("00F00001", cfg, Str(xp));
  } catch (const fuzz::FatalCalled&) {
    fuzz::Check(false, "no fatal error in the run after a kill");
  }
  bool againExists = false;
  const std::string again = fuzz::Get(req, &againExists);
  fuzz::Check(againExists == reqExists && again == newReq, "after a kill, the next run appends nothing");
  fuzz::Check(fuzz::Get(dat) == expectList, "after a kill, the next run leaves the other servers' records");
  return 0;
}
