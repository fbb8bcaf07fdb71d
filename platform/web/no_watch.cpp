// The browser build's FileWatch: the page's figure is no file of the
// user's that anything writes again.
#include "platform/file_watch.h"

namespace platform {

FileWatch::~FileWatch() = default;

bool FileWatch::start(const std::string& path, std::string& error) {
  path_ = path;
  error = "DUOVIEWWATCH: the browser has no file to watch";
  return false;
}

void FileWatch::stop() {}

bool FileWatch::changed() { return false; }

}  // namespace platform
