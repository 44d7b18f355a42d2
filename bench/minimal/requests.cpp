// Baseline: the request-list conversion with the fewest system calls and the
// same guarantees, as a streaming converter: the list is read in 64 KiB blocks
// and its line ends are found with memchr (a line ends at CR, one LF after it
// belongs to it; a ^Z ends the list). The server's requests are appended to
// the request file, the other records written to a new list, both in 64 KiB
// blocks and flushed to disk, then the new list is renamed over the old one.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr size_t kBlock = 64 * 1024;

struct Reader {
  int fd = -1;
  char buf[kBlock];
  size_t at = 0, end = 0;
  bool eof = false;
  std::string carry;  // a line that runs over the end of a block

  // Refills the block; false at the end of the list.
  bool Fill() {
    if (eof) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) {
      eof = true;
      return false;
    }
    at = 0;
    end = static_cast<size_t>(n);
    if (const void* z = std::memchr(buf, 26, end)) {
      end = static_cast<size_t>(static_cast<const char*>(z) - buf);
      eof = true;
    }
    return true;
  }

  // The next line; false when the list has none left.
  bool Line(std::string_view& line) {
    carry.clear();
    bool any = false;
    for (;;) {
      if (at == end && !Fill()) {
        line = carry;
        return any;
      }
      any = true;
      const char* s = buf + at;
      const char* cr = static_cast<const char*>(std::memchr(s, '\r', end - at));
      if (cr == nullptr) {
        carry.append(s, end - at);
        at = end;
        continue;
      }
      const size_t len = static_cast<size_t>(cr - s);
      at += len + 1;
      if (at == end) {
        // The LF that may belong to this line is in the next block, which
        // takes the block's place.
        carry.append(s, len);
        if (Fill() && buf[at] == '\n') ++at;
        line = carry;
        return true;
      }
      if (buf[at] == '\n') ++at;
      if (carry.empty()) {
        line = std::string_view(s, len);
      } else {
        carry.append(s, len);
        line = carry;
      }
      return true;
    }
  }
};

struct Writer {
  int fd = -1;
  std::string buf;
  bool ok = true;
  void Put(std::string_view s) {
    buf.append(s);
    if (buf.size() >= kBlock) Flush();
  }
  void Flush() {
    size_t done = 0;
    while (ok && done < buf.size()) {
      ssize_t w = write(fd, buf.data() + done, buf.size() - done);
      ok = w > 0;
      done += ok ? static_cast<size_t>(w) : 0;
    }
    buf.clear();
  }
  bool Sync() {
    Flush();
    return ok && fsync(fd) == 0 && close(fd) == 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;  // list, request file, temporary list, " " + addresses
  static Reader list;
  list.fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (list.fd < 0) return 0;
  Writer req, tmp;
  req.fd = open(argv[2], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  tmp.fd = open(argv[3], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (req.fd < 0 || tmp.fd < 0) return 1;
  const std::string_view addresses = argv[4];
  std::string node, needle;
  std::string_view line;
  while (list.Line(line)) {
    node.assign(line);
    std::string_view requests, third;
    if (!list.Line(requests)) requests = {};
    std::string kept(requests);
    if (!list.Line(third)) third = {};
    needle.assign(" ").append(node).append(".");
    if (addresses.find(needle) != std::string_view::npos) {
      std::string_view rest = kept;
      while (!rest.empty()) {
        const size_t blank = rest.find(' ');
        const std::string_view word = rest.substr(0, blank);
        for (char c : word) {
          if (c == '/') {
            req.Put(" !");
          } else {
            req.buf.push_back(c);
          }
        }
        req.Put("\r\n");
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
      }
    } else {
      tmp.Put(node);
      tmp.Put("\r\n");
      tmp.Put(kept);
      tmp.Put("\r\n\r\n");
    }
  }
  close(list.fd);
  if (!req.Sync() || !tmp.Sync()) return 1;
  return rename(argv[3], argv[1]) == 0 ? 0 : 1;
}
