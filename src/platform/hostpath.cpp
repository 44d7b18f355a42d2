#include "platform/hostpath.h"

APIRET ToHostPath(const Str& path, std::string& host) {
  host = path.str();
  return NO_ERROR;
}
void ForgetDirectoryListings() {}
void NoteNameAdded(const std::string&, const std::string&) {}
void NoteNameRemoved(const std::string&, const std::string&) {}
