/*
 * Keeps a process-wide table from interface id to factory and builds reference-counted objects
 * from it. Registration turns a name into a factory; creation looks the id up, runs the factory
 * and hands out one reference through QueryInterface, so an id must be registered before it can be
 * created. The working object is a string map that loads a JSON object and serves its values as
 * text or integers from a sorted vector. A mutex guards the table, while the map does no locking
 * of its own.
 */
#include "base/component.h"

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <variant>
#include <vector>

#include "base/strmap.h"
#include "platform/json_limits.h"
#include "platform/text.h"

namespace base {
namespace {

const Guid kIUnknownId = *Guid::Parse(u"{00000000-0000-0000-C000-000000000046}");

// ---- the string map ----

class CQVStrMap final : public RefCounted<IQVStrMap> {
 public:
  explicit CQVStrMap(Guid iid) : iid_(iid) {}

  HResult QueryInterface(const Guid& iid, void** out) override {
    if (!out) return kInvalidArg;
    if (iid == iid_ || iid == kIUnknownId) {
      AddRef();
      *out = static_cast<IQVStrMap*>(this);
      return kOk;
    }
    *out = nullptr;
    return kNoInterface;
  }

  // Nesting is bounded before the conversion to UTF-8; LoadFromUtf8 checks again because it can
  // also be called directly.
  int LoadFromText(std::u16string_view json_text) override {
    if (!platform::JsonNestingWithin(json_text)) return -1;
    return LoadFromUtf8(text::ToUtf8(json_text));
  }

  int LoadFromUtf8(std::string_view json_text) override {
    if (!platform::JsonNestingWithin(json_text)) return -1;
    const auto doc = nlohmann::json::parse(json_text, nullptr, false);
    // With exceptions off, bad JSON comes back as a discarded value. Both refusals come before the
    // first Put, so a failed load keeps the earlier contents, while a successful one merges into
    // them and overwrites equal keys.
    if (doc.is_discarded() || !doc.is_object()) return -1;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
      const std::u16string key = text::FromUtf8(it.key());
      const auto& v = it.value();
      if (v.is_string()) Put(key, text::FromUtf8(v.get<std::string>()));
      else if (v.is_number_integer()) Put(key, v.get<int64_t>());
      else if (v.is_boolean()) Put(key, int64_t{v.get<bool>() ? 1 : 0});
      else Put(key, JsonText{text::FromUtf8(v.dump())});
    }
    return 0;
  }

  // A JSON true was stored as 1 and reads "1"; null reads "null". A missing key and an empty text
  // give the same result here, and HasKey tells them apart.
  std::u16string GetString(std::u16string_view key) const override {
    const Value* value = Find(key);
    if (!value) return {};
    if (const auto* s = std::get_if<std::u16string>(value)) return *s;
    if (const auto* j = std::get_if<JsonText>(value)) return j->text;
    return text::FromAscii(std::to_string(std::get<int64_t>(*value)));
  }

  int64_t GetInt64(std::u16string_view key) const override {
    const Value* value = Find(key);
    if (!value) return 0;
    if (const auto* n = std::get_if<int64_t>(value)) return *n;
    const auto* s = std::get_if<std::u16string>(value);
    int64_t v = 0;
    // Text counts only if it parses once trimmed. A fraction such as 1.5 was stored as JsonText,
    // so s is null and the result is 0.
    return s && text::ParseInt64(text::Trim(*s), v) ? v : 0;
  }

  bool HasKey(std::u16string_view key) const override { return Find(key) != nullptr; }
  bool HoldsText(std::u16string_view key) const override {
    const Value* value = Find(key);
    return value && std::holds_alternative<std::u16string>(*value);
  }
  void PutString(std::u16string_view key, std::u16string_view value) override { Put(key, std::u16string(value)); }
  void PutInt(std::u16string_view key, int32_t value) override { Put(key, int64_t{value}); }
  void PutInt64(std::u16string_view key, int64_t value) override { Put(key, value); }

 private:
  // A value that came as JSON null, a fraction, an array or an object: kept
  // as its JSON text, but never taken for a text of the record.
  struct JsonText {
    std::u16string text;
  };

  using Value = std::variant<std::u16string, int64_t, JsonText>;
  struct Entry {
    std::u16string key;
    Value value;
  };

  static constexpr size_t kTypicalKeys = 8;

  // A record holds a handful of keys: one vector in key order is found
  // quicker and takes a fraction of the memory and allocations of a tree.
  std::vector<Entry>::const_iterator LowerBound(std::u16string_view key) const {
    // Relies on Put keeping values_ sorted by UTF-16 code unit, with no key twice.
    return std::lower_bound(values_.begin(), values_.end(), key,
                            [](const Entry& e, std::u16string_view k) { return e.key < k; });
  }
  // The pointer is good only until the next Put, which may move the entries.
  const Value* Find(std::u16string_view key) const {
    const auto it = LowerBound(key);
    return it != values_.end() && it->key == key ? &it->value : nullptr;
  }
  void Put(std::u16string_view key, Value value) {
    if (values_.empty()) values_.reserve(kTypicalKeys);
    // Turns the const iterator into a mutable one by its offset: with keys a and c, putting b
    // gives offset 1, so b goes in before c.
    const auto at = values_.begin() + (LowerBound(key) - values_.cbegin());
    if (at != values_.end() && at->key == key) {
      at->value = std::move(value);
    } else {
      values_.insert(at, Entry{std::u16string(key), std::move(value)});
    }
  }

  const Guid iid_;
  std::vector<Entry> values_;
};

// Objects and services whose operations this program does not use.
class CInertObject final : public RefCounted<IUnknownObject> {
 public:
  explicit CInertObject(Guid iid) : iid_(iid) {}
  HResult QueryInterface(const Guid& iid, void** out) override {
    if (!out) return kInvalidArg;
    if (iid == iid_ || iid == kIUnknownId) {
      AddRef();
      *out = static_cast<IUnknownObject*>(this);
      return kOk;
    }
    *out = nullptr;
    return kNoInterface;
  }

 private:
  const Guid iid_;
};

using Factory = std::function<IUnknownObject*(const Guid& iid)>;

// The kinds this process can provide, by registration name.
Factory FactoryFor(std::u16string_view name) {
  if (name == u"IQVStrMap_CQVStrMap") {
    return [](const Guid& iid) -> IUnknownObject* { return new CQVStrMap(iid); };
  }
  if (name == u"IQVArray_CQVArray" || name == u"IMessageLoopMgr" || name == u"ITimerService" ||
      name == u"IStringHelper" || name == u"ICommandLine") {
    return [](const Guid& iid) -> IUnknownObject* { return new CInertObject(iid); };
  }
  // Becomes an empty factory, which Register answers with kFail.
  return nullptr;
}

std::mutex g_mutex;
std::map<Guid, Factory>& Registrations() {
  // Never freed, so the table stays usable during static destruction. Callers hold g_mutex while
  // they use the reference.
  static auto* regs = new std::map<Guid, Factory>();
  return *regs;
}

HResult Register(const Guid& first, std::u16string_view name) {
  Factory f = FactoryFor(name);
  if (!f) return kFail;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Registering an id again replaces its factory.
  Registrations()[first] = std::move(f);
  return kOk;
}

}  // namespace

namespace Com {

HResult RegObject(const Guid& first, const Guid& /*second*/, std::u16string_view /*module*/, std::u16string_view name) {
  return Register(first, name);
}

HResult RegService(const Guid& first, const Guid& /*second*/, std::u16string_view /*module*/, std::u16string_view name) {
  return Register(first, name);
}

HResult CreateObjectByIID(const Guid& iid, void** out) {
  if (!out) return kInvalidArg;
  *out = nullptr;
  Factory f;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = Registrations().find(iid);
    if (it == Registrations().end()) return kFail;
    // Copied so the factory runs outside the lock and survives a concurrent ClearService.
    f = it->second;
  }
  IUnknownObject* obj = f(iid);
  if (!obj) return kFail;
  // The object starts with a count of 1. A successful query makes it 2 and Release leaves the
  // caller's 1; a refused query leaves 1, and Release deletes the object.
  const HResult hr = obj->QueryInterface(iid, out);
  obj->Release();
  return hr;
}

void ClearService() {
  std::lock_guard<std::mutex> lock(g_mutex);
  Registrations().clear();
}

}  // namespace Com

// The result code is dropped, so callers learn of a failure only from an empty pointer.
ComPtr<IQVStrMap> CreateStrMap() {
  static const Guid kFirstId = *Guid::Parse(kStrMapFirstId);
  ComPtr<IQVStrMap> map;
  Com::CreateObject(kFirstId, map);
  return map;
}

}  // namespace base
