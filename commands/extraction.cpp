#include "commands/extraction.h"

#include "archive/archive_file.h"
#include "archive/display_text.h"
#include "archive/names.h"
#include "commands/messages.h"
#include "files/file_services.h"

namespace commands {

std::vector<std::string> DiskComponents(const CatalogueEntry& e, bool flat) {
  std::vector<std::string> components;
  if (flat) {
    components.push_back(DisplayText(e.FileName()));
    return components;
  }
  const std::string_view name = e.Name();
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = name.find('\\', from);
    components.push_back(DisplayText(name.substr(from, slash == std::string_view::npos ? slash : slash - from)));
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  return components;
}

std::string JoinedPath(const std::string& folder, const std::vector<std::string>& components) {
  std::string path = folder;
  for (const std::string& c : components) path = platform::JoinPath(path, c);
  return path;
}

std::optional<std::string> ExtractionRefusal(const CatalogueEntry& e, const std::vector<std::string>& components,
                                             const std::string& folder, std::int64_t archiveSize) {
  for (const std::string& c : components) {
    if (IsUnsafeFileName(c)) return "not extracted: " + DisplayText(e.Name()) + " cannot be a file inside " + folder;
  }
  if (e.dataLength < 0 ||
      (e.dataLength > 0 && (e.dataOffset < 0 || std::int64_t{e.dataOffset} + e.dataLength > archiveSize))) {
    return NotExtracted(e, "End of file error");
  }
  return std::nullopt;
}

std::string NotExtracted(const CatalogueEntry& e, const std::string& why) {
  return "not extracted: " + DisplayText(e.Name()) + ": " + why;
}

std::string ExtractionStopped(const CatalogueEntry& e) {
  return std::string(kChangedMessage) + " The extraction stopped after " + DisplayText(e.Name()) + ".";
}

std::optional<std::string> ExtractEntryInto(const CatalogueEntry& e, OutputFolder& out, platform::File& archive,
                                            const platform::FileState& loaded, std::int64_t archiveSize) {
  const std::vector<std::string> components = DiskComponents(e, false);
  if (auto refusal = ExtractionRefusal(e, components, out.path(), archiveSize)) return refusal;
  const std::string shownPath = JoinedPath(out.path(), components);
  std::string failure;
  const int directory = out.Directory(components, components.size() - 1, failure);
  if (directory < 0) return NotExtracted(e, failure);
  platform::OutputFile file = out.CreateFile(directory, components.back(), shownPath);
  if (!file.IsOpen()) return "Can't create " + shownPath;
  const ExtractResult result = ExtractEntryData(archive, loaded, e, file.file());
  // The file takes its name only with every byte of the entry in it.
  const bool written = result == ExtractResult::Done && file.Commit();
  file.Abandon();
  if (result == ExtractResult::EndOfFile) return NotExtracted(e, "End of file error");
  if (!written) return "Error writing to " + shownPath;
  return std::nullopt;
}

}  // namespace commands
