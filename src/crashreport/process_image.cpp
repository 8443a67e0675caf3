/*
 * Holds a simulated 32-bit process (memory regions, threads, modules, windows, handles) and
 * converts it to and from JSON. Memory is an ordered map of regions that never overlap; AddRegion
 * enforces this, and lookups, reads and writes depend on it. Reads and writes can run across
 * adjoining regions: a read returns what it could get, while a write is done whole or not at all.
 * FromJson checks types, ranges and counts field by field and gives up at the first bad one.
 * ToJson writes the same keys, so its output can be loaded again.
 */
#include "crashreport/process_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <nlohmann/json.hpp>

#include "platform/text.h"

namespace {

using nlohmann::json;

// A number as a JSON number or a decimal / "0x" hexadecimal text.
bool ToNumber(const json& j, uint64_t& out) {
  if (j.is_number_unsigned()) {
    out = j.get<uint64_t>();
    return true;
  }
  if (j.is_number_integer()) {
    const int64_t v = j.get<int64_t>();
    // A negative number keeps its two's complement bits: -1 becomes 0xFFFFFFFFFFFFFFFF.
    // Reader::Number sorts out later whether the target can hold it.
    out = static_cast<uint64_t>(v);
    return true;
  }
  if (!j.is_string()) return false;
  const std::string& s = j.get_ref<const std::string&>();
  // Twenty characters hold the largest 64-bit decimal; a hexadecimal one needs 18 with its "0x".
  if (s.empty() || s.size() > 20) return false;
  int base = 10;
  size_t i = 0;
  // A bare "0x" stays decimal and fails at the 'x'.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    i = 2;
  }
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    // Tested before multiplying, since the product could wrap. "18446744073709551616" fails at its
    // last digit: v is 1844674407370955161 and the limit for d = 6 is 1844674407370955160.
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  out = v;
  return true;
}

// Typed access to the fields of a JSON object. An absent optional field succeeds and leaves a
// number or flag at the caller's default; a present field of the wrong kind fails. The methods
// return false on failure, so calls can be chained with ||.
class Reader {
 public:
  explicit Reader(std::string* error) : error_(error) {}

  bool Fail(const std::string& why) {
    // The first message wins, so a precise one from an inner field is not replaced by a general
    // one from the caller. The error pointer may be null.
    if (error_ && error_->empty()) *error_ = why;
    return false;
  }

  template <typename T>
  bool Number(const json& obj, const char* name, T& out, bool required = false) {
    const auto it = obj.find(name);
    if (it == obj.end()) return required ? Fail(std::string("missing ") + name) : true;
    uint64_t v = 0;
    if (!ToNumber(*it, v)) return Fail(std::string("bad number ") + name);
    // A 64-bit target takes any parsed value; narrower ones are checked.
    if constexpr (sizeof(T) < 8) {
      const auto sv = static_cast<int64_t>(v);
      // The unsigned limit applies to signed targets too, so an int32_t field accepts 0x80070057
      // and keeps its bits. A negative number passes only for a signed type: -1 fits int32_t but
      // is refused for uint32_t.
      const bool fits_unsigned = v <= std::numeric_limits<std::make_unsigned_t<T>>::max();
      const bool fits_negative = std::is_signed_v<T> && sv < 0 && sv >= std::numeric_limits<std::make_signed_t<T>>::min();
      if (!fits_unsigned && !fits_negative) return Fail(std::string("number out of range ") + name);
    }
    out = static_cast<T>(v);
    return true;
  }
  bool Bool(const json& obj, const char* name, bool& out) {
    const auto it = obj.find(name);
    if (it == obj.end()) return true;
    if (!it->is_boolean()) return Fail(std::string("bad flag ") + name);
    out = it->get<bool>();
    return true;
  }
  bool Text(const json& obj, const char* name, std::string& out) {
    const auto it = obj.find(name);
    if (it == obj.end()) return true;
    if (!it->is_string()) return Fail(std::string("bad text ") + name);
    out = it->get<std::string>();
    return true;
  }
  bool Text16(const json& obj, const char* name, std::u16string& out) {
    std::string s;
    if (!Text(obj, name, s)) return false;
    out = text::FromUtf8(s);
    return true;
  }
  bool Hex(const json& obj, const char* name, std::string& out, size_t limit) {
    std::string s;
    if (!Text(obj, name, s)) return false;
    // Two digits make one byte. The limit is checked before decoding, so oversized text is not
    // converted first.
    if (s.size() / 2 > limit) return Fail(std::string("too many bytes in ") + name);
    if (!text::HexToBytes(text::FromAscii(s), out)) return Fail(std::string("bad hexadecimal bytes ") + name);
    return true;
  }
  bool Array(const json& obj, const char* name, const json*& out, size_t limit) {
    // Callers reuse one pointer for several sections; without this reset, an absent section would
    // repeat the previous list.
    out = nullptr;
    const auto it = obj.find(name);
    if (it == obj.end()) return true;
    if (!it->is_array()) return Fail(std::string("not a list: ") + name);
    if (it->size() > limit) return Fail(std::string("too many entries in ") + name);
    // Points into the parsed document and is valid only as long as that lives.
    out = &*it;
    return true;
  }

 private:
  std::string* error_;
};

uint32_t Le32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

// Adds a region, or returns false and changes nothing when it is empty, passes the 32-bit space,
// exceeds a limit or overlaps another.
bool ProcessImage::AddRegion(uint32_t base, std::string bytes, uint32_t allocation_base, bool readable,
                             bool writable) {
  // Kept in 64 bits and read before `bytes` is moved away. A region at 0xFFFFF000 of 0x1000 bytes
  // ends at exactly 0x100000000 and is still accepted.
  const uint64_t size = bytes.size();
  if (size == 0 || base + size > 0x100000000ull) return false;
  if (memory_bytes_ + size > kMaxMemoryBytes || regions_.size() >= kMaxRegions) return false;
  // No overlap with the region after or before.
  const auto next = regions_.lower_bound(base);
  // Existing regions are disjoint, so checking the nearest neighbour on each side is enough.
  // Regions may touch, as the ends are exclusive.
  if (next != regions_.end() && next->first < base + size) return false;
  if (next != regions_.begin()) {
    const auto& prev = std::prev(next)->second;
    if (static_cast<uint64_t>(prev.base) + prev.bytes.size() > base) return false;
  }
  Region r;
  r.base = base;
  // Zero stands for "not given": the region is then its own allocation.
  r.allocation_base = allocation_base ? allocation_base : base;
  r.bytes = std::move(bytes);
  r.readable = readable;
  r.writable = writable;
  memory_bytes_ += size;
  regions_.emplace(base, std::move(r));
  return true;
}

const ProcessImage::Region* ProcessImage::RegionAt(uint32_t address) const {
  // The first region that starts after the address; the one before it has the greatest base not
  // above the address and is the only candidate.
  auto it = regions_.upper_bound(address);
  if (it == regions_.begin()) return nullptr;
  --it;
  const Region& r = it->second;
  // The base is not above the address, so the subtraction cannot wrap, and comparing the offset
  // avoids computing an end address.
  return address - r.base < r.bytes.size() ? &r : nullptr;
}

// Copies region by region and returns the number of bytes read, which is short when a gap or an
// unreadable region comes first. Callers that need everything must compare it with `size`.
size_t ProcessImage::Read(uint32_t address, void* buffer, size_t size) const {
  auto* out = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < size) {
    const uint64_t at = static_cast<uint64_t>(address) + done;
    // A read stops at the top of the address space and does not continue at zero.
    if (at > 0xFFFFFFFFull) break;
    const Region* r = RegionAt(static_cast<uint32_t>(at));
    if (!r || !r->readable) break;
    const size_t offset = static_cast<size_t>(at - r->base);
    // Takes what is left of this region or of the request. With regions at 0x1000 and 0x2000 of
    // 0x1000 bytes each, 0x20 bytes from 0x1FF0 are copied as 0x10 and 0x10.
    const size_t n = std::min(size - done, r->bytes.size() - offset);
    std::memcpy(out + done, r->bytes.data() + offset, n);
    done += n;
  }
  return done;
}

bool ProcessImage::Write32(uint32_t address, uint32_t value) {
  // Lowest byte first, the order in which Read32 puts the value together.
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 24)};
  return Write(address, b, 4);
}

// Writes to regions marked as not writable too; Write respects the mark.
bool ProcessImage::Poke(uint32_t address, std::string_view bytes) {
  return WriteChecked(address, bytes.data(), bytes.size(), false);
}

bool ProcessImage::Write(uint32_t address, const void* data, size_t size) {
  return WriteChecked(address, data, size, true);
}

bool ProcessImage::WriteChecked(uint32_t address, const void* data, size_t size, bool honour_protection) {
  // Check the whole range first: all or nothing.
  for (size_t done = 0; done < size;) {
    const uint64_t at = static_cast<uint64_t>(address) + done;
    if (at > 0xFFFFFFFFull) return false;
    const Region* r = RegionAt(static_cast<uint32_t>(at));
    // Only the writable flag matters here; a region that is not readable can still be written.
    if (!r || (honour_protection && !r->writable)) return false;
    done += std::min(size - done, r->bytes.size() - static_cast<size_t>(at - r->base));
  }
  const auto* in = static_cast<const char*>(data);
  for (size_t done = 0; done < size;) {
    const uint32_t at = static_cast<uint32_t>(address + done);
    // RegionAt returns a const region, so it is looked up again by its base to get one that can be
    // changed. The first pass has shown that the region exists.
    Region& r = regions_.find(RegionAt(at)->base)->second;
    const size_t offset = at - r.base;
    const size_t n = std::min(size - done, r.bytes.size() - offset);
    std::memcpy(r.bytes.data() + offset, in + done, n);
    done += n;
  }
  return true;
}

std::optional<uint32_t> ProcessImage::Read32(uint32_t address) const {
  uint8_t b[4];
  // Four bytes or nothing: a value cut off by a gap is not returned in part. The value may span
  // two regions.
  if (Read(address, b, 4) != 4) return std::nullopt;
  return Le32(b);
}

const ProcessImage::Module* ProcessImage::ModuleAt(uint32_t address) const {
  for (const Module& m : modules) {
    // Comparing the offset with the size works for a module that ends at the top of the address
    // space, where base + size would wrap to zero. If modules overlap, the first in the list is
    // found.
    if (address >= m.base && address - m.base < m.size) return &m;
  }
  return nullptr;
}

const ProcessImage::Thread* ProcessImage::FindThread(uint32_t id) const {
  for (const Thread& t : threads) {
    // The pointer leads into the vector and becomes invalid when threads are added.
    if (t.id == id) return &t;
  }
  return nullptr;
}

// Builds the image section by section. An absent section counts as empty, and only process_id is
// required at the top level. Any failure discards the whole image and leaves the first message in
// `error`, if one was passed.
std::optional<ProcessImage> ProcessImage::FromJson(std::string_view text, std::string* error) {
  // Must be emptied first, because Fail writes only into an empty string.
  if (error) error->clear();
  Reader rd(error);
  if (text.size() > kMaxFileSize) {
    rd.Fail("image file too large");
    return std::nullopt;
  }
  // With exceptions off, a syntax error gives a discarded value. That is no object, so the check
  // below catches it together with valid JSON of another kind.
  const json root = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) {
    rd.Fail("not a JSON object");
    return std::nullopt;
  }
  ProcessImage img;
  if (!rd.Number(root, "process_id", img.process_id, true) || !rd.Text16(root, "executable", img.executable)) {
    return std::nullopt;
  }

  const json* list = nullptr;
  if (!rd.Array(root, "regions", list, kMaxRegions)) return std::nullopt;
  for (const json& r : list ? *list : json::array()) {
    if (!r.is_object()) return rd.Fail("region is no object"), std::nullopt;
    uint32_t base = 0, alloc = 0;
    uint64_t size = 0;
    std::string bytes;
    // A region without flags is readable and writable.
    bool readable = true, writable = true;
    if (!rd.Number(r, "base", base, true) || !rd.Number(r, "allocation_base", alloc) ||
        !rd.Number(r, "size", size) || !rd.Hex(r, "bytes", bytes, kMaxMemoryBytes) ||
        !rd.Bool(r, "readable", readable) || !rd.Bool(r, "writable", writable)) {
      return std::nullopt;
    }
    // Without a size, the bytes define it. A larger size pads with zeros: "AABB" with size 4
    // becomes AA BB 00 00. A size smaller than the given bytes is refused.
    if (size == 0) size = bytes.size();
    if (size < bytes.size() || size > kMaxMemoryBytes) return rd.Fail("bad region size"), std::nullopt;
    bytes.resize(static_cast<size_t>(size), '\0');
    // AddRegion checks against the regions loaded so far, so their order in the file does not
    // matter.
    if (!img.AddRegion(base, std::move(bytes), alloc, readable, writable)) {
      return rd.Fail("region overlaps, wraps or passes the memory limit"), std::nullopt;
    }
  }

  if (!rd.Array(root, "threads", list, kMaxThreads)) return std::nullopt;
  for (const json& t : list ? *list : json::array()) {
    if (!t.is_object()) return rd.Fail("thread is no object"), std::nullopt;
    Thread th;
    std::string context;
    // The context may be at most X86Context::kSize bytes.
    if (!rd.Number(t, "id", th.id, true) || !rd.Number(t, "fs_base", th.fs_base) ||
        !rd.Hex(t, "context", context, X86Context::kSize)) {
      return std::nullopt;
    }
    th.context = X86Context(context);
    img.threads.push_back(th);
  }

  if (!rd.Array(root, "modules", list, kMaxModules)) return std::nullopt;
  // Counts over all modules, so kMaxSymbols limits the image as a whole and not just each list.
  size_t symbols = 0;
  for (const json& m : list ? *list : json::array()) {
    if (!m.is_object()) return rd.Fail("module is no object"), std::nullopt;
    Module mod;
    if (!rd.Number(m, "base", mod.base, true) || !rd.Number(m, "size", mod.size, true) ||
        !rd.Text16(m, "path", mod.path) || !rd.Bool(m, "loadable", mod.loadable) ||
        !rd.Number(m, "timestamp", mod.timestamp) || !rd.Number(m, "file_version", mod.file_version)) {
      return std::nullopt;
    }
    const json* syms = nullptr;
    if (!rd.Array(m, "symbols", syms, kMaxSymbols)) return std::nullopt;
    for (const json& s : syms ? *syms : json::array()) {
      if (!s.is_object() || ++symbols > kMaxSymbols) return rd.Fail("bad or too many symbols"), std::nullopt;
      Symbol sym;
      if (!rd.Text(s, "name", sym.name) || !rd.Number(s, "address", sym.address, true) ||
          !rd.Number(s, "size", sym.size) || !rd.Text(s, "file", sym.file) || !rd.Number(s, "line", sym.line)) {
        return std::nullopt;
      }
      mod.symbols.push_back(std::move(sym));
    }
    img.modules.push_back(std::move(mod));
  }

  if (!rd.Array(root, "windows", list, kMaxWindows)) return std::nullopt;
  for (const json& w : list ? *list : json::array()) {
    if (!w.is_object()) return rd.Fail("window is no object"), std::nullopt;
    platform::RemoteWindow win;
    if (!rd.Number(w, "handle", win.handle, true) || !rd.Number(w, "parent", win.parent) ||
        !rd.Number(w, "process_id", win.process_id) || !rd.Text16(w, "class", win.class_name) ||
        !rd.Bool(w, "class_readable", win.class_name_readable)) {
      return std::nullopt;
    }
    img.windows.push_back(std::move(win));
  }

  if (const auto g = root.find("gui_objects"); g != root.end()) {
    if (!g->is_object() || !rd.Number(*g, "gdi", img.gui_objects.gdi) ||
        !rd.Number(*g, "gdi_peak", img.gui_objects.gdi_peak) || !rd.Number(*g, "user", img.gui_objects.user) ||
        !rd.Number(*g, "user_peak", img.gui_objects.user_peak)) {
      // This message appears only when the section is no object; a bad number inside has already
      // left its own.
      return rd.Fail("bad gui_objects"), std::nullopt;
    }
  }

  // Both lists hold plain 64-bit handles, so one loop fills them through a pointer to the member.
  for (const auto& [name, target] : {std::pair{"events", &img.events}, std::pair{"process_handles", &img.process_handles}}) {
    if (!rd.Array(root, name, list, 1024)) return std::nullopt;
    for (const json& v : list ? *list : json::array()) {
      uint64_t n = 0;
      if (!ToNumber(v, n)) return rd.Fail(std::string("bad handle in ") + name), std::nullopt;
      target->push_back(n);
    }
  }

  if (const auto d = root.find("minidump"); d != root.end()) {
    if (!d->is_object() || !rd.Bool(*d, "available", img.minidump_available) ||
        !rd.Array(*d, "errors", list, 64)) {
      return rd.Fail("bad minidump"), std::nullopt;
    }
    for (const json& v : list ? *list : json::array()) {
      uint64_t n = 0;
      // Error codes are 32 bits wide. A negative number arrives here as a huge unsigned one and is
      // refused as well.
      if (!ToNumber(v, n) || n > 0xFFFFFFFFull) return rd.Fail("bad minidump error"), std::nullopt;
      img.minidump_errors.push_back(static_cast<uint32_t>(n));
    }
  }
  return img;
}

namespace {

// Addresses and handles are written as hexadecimal text, which ToNumber reads back: 4096 becomes
// "0x1000".
std::string HexNumber(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
  return buf;
}

}  // namespace

// The counterpart of FromJson; a key changed here must be changed there too, or the value is lost
// or refused on loading.
std::string ProcessImage::ToJson() const {
  json root;
  root["process_id"] = process_id;
  root["executable"] = text::ToUtf8(executable);
  json regions = json::array();
  for (const auto& [base, r] : regions_) {
    // No "size" is written: the bytes already include any zero padding, and FromJson takes the
    // size from them.
    regions.push_back({{"base", HexNumber(base)},
                       {"allocation_base", HexNumber(r.allocation_base)},
                       {"bytes", text::BytesToHex(r.bytes)},
                       {"readable", r.readable},
                       {"writable", r.writable}});
  }
  root["regions"] = regions;
  json thread_list = json::array();
  for (const auto& t : threads) {
    const auto& raw = t.context.raw();
    thread_list.push_back({{"id", t.id},
                           {"fs_base", HexNumber(t.fs_base)},
                           {"context", text::BytesToHex(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()))}});
  }
  root["threads"] = thread_list;
  json module_list = json::array();
  for (const auto& m : modules) {
    json syms = json::array();
    for (const auto& s : m.symbols) {
      syms.push_back({{"name", s.name}, {"address", HexNumber(s.address)}, {"size", s.size}, {"file", s.file},
                      {"line", s.line}});
    }
    module_list.push_back({{"base", HexNumber(m.base)},
                           {"size", HexNumber(m.size)},
                           {"path", text::ToUtf8(m.path)},
                           {"loadable", m.loadable},
                           {"timestamp", m.timestamp},
                           {"file_version", HexNumber(m.file_version)},
                           {"symbols", syms}});
  }
  root["modules"] = module_list;
  json window_list = json::array();
  for (const auto& w : windows) {
    window_list.push_back({{"handle", HexNumber(w.handle)},
                           {"parent", HexNumber(w.parent)},
                           {"process_id", w.process_id},
                           {"class", text::ToUtf8(w.class_name)},
                           {"class_readable", w.class_name_readable}});
  }
  root["windows"] = window_list;
  root["gui_objects"] = {{"gdi", gui_objects.gdi},
                         {"gdi_peak", gui_objects.gdi_peak},
                         {"user", gui_objects.user},
                         {"user_peak", gui_objects.user_peak}};
  json event_list = json::array(), handle_list = json::array(), error_list = json::array();
  for (uint64_t e : events) event_list.push_back(HexNumber(e));
  for (uint64_t h : process_handles) handle_list.push_back(HexNumber(h));
  for (uint32_t e : minidump_errors) error_list.push_back(HexNumber(e));
  root["events"] = event_list;
  root["process_handles"] = handle_list;
  root["minidump"] = {{"available", minidump_available}, {"errors", error_list}};
  // Indented by one space per level. The library throws here if a string is not valid UTF-8, which
  // concerns symbol names and files, as they are stored without conversion.
  return root.dump(1);
}
