// The walk from the output folder down to an entry's folder, the same on every system: folders
// already reached are taken from the cache, each further one through the system's OpenOrMake.
#include "decisions/output_folder.h"

namespace decisions {

int OutputFolder::Directory(const std::vector<std::string>& components, std::size_t count, std::string& failure) {
  if (count == 0) return root_;
  if (opened_.size() >= mostOpen_) CloseAll();
#ifdef _WIN32
  const char separator = '\\';
#else
  const char separator = '/';
#endif
  std::string key;
  int parent = root_;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) key += separator;
    key += components[i];
    auto found = opened_.find(key);
    if (found != opened_.end()) {
      parent = found->second;
      continue;
    }
    const int fd = OpenOrMake(parent, components[i], key, failure);
    if (fd < 0) return -1;
    opened_.emplace(key, fd);
    parent = fd;
  }
  return parent;
}

}  // namespace decisions
