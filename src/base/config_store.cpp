/*
 * Keeps named byte values as hexadecimal strings in a JSON object, one file per store number and
 * name. Init must succeed first, because it sets the path that Read and Write depend on; until
 * then both return false. Each call loads the whole file anew, and Write changes one entry and
 * saves the complete object. Load turns an absent, unparsable or too deeply nested file into an
 * empty object.
 */
#include "base/config_store.h"

#include <mutex>
#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/md5.h"
#include "platform/file_system.h"
#include "platform/json_limits.h"
#include "platform/shell_folders.h"
#include "platform/text.h"

namespace base {
namespace {

// Shared by all ConfigStore objects, since two of them may name the same file. Write holds it from
// load to save, so that concurrent writers in this process cannot drop each other's entry.
std::mutex g_config_mutex;

nlohmann::json Load(const std::u16string& file) {
  const auto bytes = platform::ReadWholeFile(file);
  if (!bytes || !platform::JsonNestingWithin(*bytes)) return nlohmann::json::object();
  auto doc = nlohmann::json::parse(*bytes, nullptr, false);
  return doc.is_object() ? doc : nlohmann::json::object();
}

}  // namespace

bool ConfigStore::Init(int store, const std::u16string& name) {
  std::u16string local;
  if (!platform::GetKnownFolder(platform::KnownFolder::kLocalAppData, local)) return false;
  const std::u16string folder = local + u"\\Qovaro\\QovaroBrowser\\config";
  if (!platform::CreateDirectories(folder)) return false;
  // The name is hashed so that no text of it can reach the path.
  file_ = folder + text::Format(u"\\store%d_%s.json", store, Md5::HexOf16(text::ToUtf8(name)).substr(0, 16));
  return true;
}

bool ConfigStore::Read(const std::u16string& value_name, std::string& out) const {
  if (file_.empty()) return false;
  std::lock_guard<std::mutex> lock(g_config_mutex);
  const auto doc = Load(file_);
  const auto it = doc.find(text::ToUtf8(value_name));
  if (it == doc.end() || !it->is_string()) return false;
  return text::HexToBytes(text::FromUtf8(it->get<std::string>()), out);
}

bool ConfigStore::Write(const std::u16string& value_name, const std::string& bytes) {
  if (file_.empty()) return false;
  std::lock_guard<std::mutex> lock(g_config_mutex);
  auto doc = Load(file_);
  doc[text::ToUtf8(value_name)] = text::BytesToHex(bytes);
  return platform::WriteFileAtomic(file_, doc.dump(1));
}

}  // namespace base
