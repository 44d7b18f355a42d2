// Baseline: the flow file over an outbound directory with the fewest system calls:
// one directory read, one buffered write of all lines.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) return 2;  // outbound directory, flow file name
  std::string dir = argv[1];
  int fd = open((dir + "/" + argv[2]).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 1;
  DIR* d = opendir(dir.c_str());
  if (!d) return 1;
  std::string out;
  while (dirent* e = readdir(d)) {
    if (e->d_type != DT_REG || e->d_name[0] == '.') continue;
    std::string name = e->d_name;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) {
      std::string ext = name.substr(dot);
      for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (ext == ".REQ" || ext == ".CLO") continue;
    }
    out += "^" + dir + "/" + name + "\r\n";
  }
  closedir(d);
  if (write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return 1;
  return close(fd) == 0 ? 0 : 1;
}
