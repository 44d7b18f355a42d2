// Baseline: the request-list conversion with the fewest system calls and the
// same guarantees: buffered reads, the server's requests appended to the request
// file, the others written to a new list, both flushed to disk, then the new list
// renamed over the old one.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

static bool ReadLine(FILE* f, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = getc_unlocked(f)) != EOF) {
    any = true;
    if (c == '\r') {
      int n = getc_unlocked(f);
      if (n != '\n' && n != EOF) ungetc(n, f);
      return true;
    }
    line += static_cast<char>(c);
  }
  return any;
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;  // list, request file, temporary list, " " + addresses
  FILE* list = fopen(argv[1], "rb");
  if (!list) return 0;
  FILE* req = fopen(argv[2], "ab");
  FILE* tmp = fopen(argv[3], "wb");
  if (!req || !tmp) return 1;
  std::string addresses = argv[4];
  std::string node, requests, third;
  while (ReadLine(list, node)) {
    ReadLine(list, requests);
    ReadLine(list, third);
    if (addresses.find(" " + node + ".") != std::string::npos) {
      size_t pos = 0;
      while (pos < requests.size()) {
        size_t blank = requests.find(' ', pos);
        if (blank == std::string::npos) blank = requests.size();
        std::string word = requests.substr(pos, blank - pos);
        std::string line;
        for (char c : word) line += c == '/' ? std::string(" !") : std::string(1, c);
        fputs((line + "\r\n").c_str(), req);
        pos = blank + 1;
      }
    } else {
      fputs((node + "\r\n" + requests + "\r\n\r\n").c_str(), tmp);
    }
  }
  fclose(list);
  if (fflush(req) || fsync(fileno(req)) || fclose(req)) return 1;
  if (fflush(tmp) || fsync(fileno(tmp)) || fclose(tmp)) return 1;
  return rename(argv[3], argv[1]) == 0 ? 0 : 1;
}
