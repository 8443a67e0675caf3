/*
 * Builds a zip archive in a memory buffer through minizip and writes it to disk only at the end.
 * CreateZip hands out an archive that AddEntry and ZipCompress fill, one entry at a time, and
 * CloseZip must end it, since that call finishes the archive and frees it. minizip reaches the
 * buffer through callbacks that share its position and size limit. An error inside minizip sets a
 * lasting failure flag, after which further entries are refused and nothing is written. Compress
 * stands apart and works on plain buffers.
 */
#include "base/zip/zip_archive.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <chrono>
#include <cstring>

#include "platform/file_system.h"
#include "platform/text.h"

namespace ZipUnZip {
namespace {

// The archive's bytes while it is built; minizip writes and seeks in them
// through the callbacks below.
struct MemoryFile {
  std::string data;
  // Shared by reads, writes and seeks, and kept at or below data.size() by SeekMemory.
  size_t pos = 0;
  uint64_t max_bytes = UINT64_MAX;
};

// The opaque pointer is the MemoryFile itself, so it comes back as the stream the other callbacks
// cast.
voidpf OpenMemory(voidpf opaque, const void*, int) { return opaque; }

uLong ReadMemory(voidpf, voidpf stream, void* buf, uLong size) {
  auto* f = static_cast<MemoryFile*>(stream);
  const size_t n = f->pos < f->data.size() ? std::min<size_t>(size, f->data.size() - f->pos) : 0;
  std::memcpy(buf, f->data.data() + f->pos, n);
  f->pos += n;
  return static_cast<uLong>(n);
}

uLong WriteMemory(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* f = static_cast<MemoryFile*>(stream);
  // The limit applies to where the write ends, not to a running total, so going back to patch a
  // header inside the existing bytes costs nothing.
  if (f->pos + size > f->max_bytes) return 0;  // a short write: minizip fails the archive
  // Grows only past the end: with 100 bytes held, 12 bytes written at 14 replace old ones and the
  // size stays 100.
  if (f->pos + size > f->data.size()) f->data.resize(f->pos + size);
  std::memcpy(f->data.data() + f->pos, buf, size);
  f->pos += size;
  return size;
}

ZPOS64_T TellMemory(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->pos; }

long SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* f = static_cast<MemoryFile*>(stream);
  ZPOS64_T base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = f->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = f->data.size(); break;
    default: return -1;
  }
  // The end itself is a valid target, but nothing beyond it, so a write can't leave a gap.
  if (base + offset > f->data.size()) return -1;
  f->pos = static_cast<size_t>(base + offset);
  return 0;
}

// Nothing is released here: Finish still needs the bytes after minizip has closed its stream.
int CloseMemory(voidpf, voidpf) { return 0; }
int ErrorMemory(voidpf, voidpf) { return 0; }

// Entry times in the DOS form, UTC.
void SetEntryTime(zip_fileinfo& info) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto day = floor<days>(now);
  const year_month_day ymd(day);
  // The time since midnight, cut to whole seconds.
  const hh_mm_ss hms(floor<seconds>(now - day));
  info.tmz_date.tm_year = static_cast<int>(ymd.year());
  // minizip counts months from 0, so January is stored as 0, while the year goes in as the full
  // number.
  info.tmz_date.tm_mon = static_cast<unsigned>(ymd.month()) - 1;
  info.tmz_date.tm_mday = static_cast<unsigned>(ymd.day());
  info.tmz_date.tm_hour = static_cast<int>(hms.hours().count());
  info.tmz_date.tm_min = static_cast<int>(hms.minutes().count());
  info.tmz_date.tm_sec = static_cast<int>(hms.seconds().count());
}

bool IsAscii(std::string_view s) {
  for (const char c : s) {
    // Without the cast a signed char such as 0xC3 would be negative and pass as ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

class ZipArchive {
 public:
  ZipArchive(std::u16string path, bool overwrite, uint64_t max_bytes) : path_(std::move(path)), overwrite_(overwrite) {
    file_.max_bytes = max_bytes;
    zlib_filefunc64_def io{};
    io.zopen64_file = &OpenMemory;
    io.zread_file = &ReadMemory;
    io.zwrite_file = &WriteMemory;
    io.ztell64_file = &TellMemory;
    io.zseek64_file = &SeekMemory;
    io.zclose_file = &CloseMemory;
    io.zerror_file = &ErrorMemory;
    // minizip keeps this address for as long as the archive is open, so the object must stay where
    // it is; copying is deleted for that reason.
    io.opaque = &file_;
    zip_ = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &io);
  }
  ~ZipArchive() {
    // Covers an archive dropped without Finish, which leaves zip_ null. The body runs before file_
    // is destroyed, so the callbacks still have their buffer.
    if (zip_ != nullptr) zipClose(zip_, nullptr);
  }
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  bool ok() const { return zip_ != nullptr && !failed_; }

  bool Add(std::string_view name, std::string_view bytes, std::string_view comment, std::string_view extra) {
    if (!Open(name, bytes.size(), comment, extra)) return false;
    // zipWriteInFileInZip takes at most 4 GiB - 1 per call.
    size_t at = 0;
    bool written = true;
    while (written && at < bytes.size()) {
      // Pieces of at most 1 GiB: 2.5 GiB goes in as 1, 1 and 0.5. Empty input skips the loop and
      // still gives a valid empty entry.
      const size_t chunk = std::min<size_t>(bytes.size() - at, 1u << 30);
      written = Write(bytes.substr(at, chunk));
      at += chunk;
    }
    return Close(written);
  }

  // Adds the file at `path` a block at a time.
  bool AddFile(std::string_view name, const std::u16string& path) {
    const auto size = platform::FileSize(path);
    // The size only decides on ZIP64 fields, which must be settled before the first block is
    // written.
    if (!size || !Open(name, *size, {}, {})) return false;
    const bool read = platform::ReadFileInBlocks(path, 1u << 20, [&](std::string_view block) { return Write(block); });
    return Close(read);
  }

  bool Finish(bool write) {
    // zipClose appends the central directory, so the buffer is a complete archive only after this.
    // That write can hit the size limit as well.
    const bool closed = zip_ != nullptr && zipClose(zip_, nullptr) == ZIP_OK;
    // Keeps the destructor from closing the handle a second time.
    zip_ = nullptr;
    if (!write) return closed && !failed_;
    if (!closed || failed_) return false;
    // An existing file is noticed only now, after all entries were compressed.
    if (!overwrite_ && platform::PathExists(path_)) return false;
    return platform::WriteWholeFile(path_, file_.data);
  }

 private:
  // Starts an entry of `size` bytes (ZIP64 fields when it needs them).
  bool Open(std::string_view name, uint64_t size, std::string_view comment, std::string_view extra) {
    // Refusals up to the field check leave failed_ alone, so one overlong name costs its entry and
    // the archive stays usable; a minizip error below ends it for good.
    if (!ok()) return false;
    // Checked before minizip sees any of them: it stores the lengths in
    // 16 bits, and unfixed builds overflow a buffer on longer ones.
    if (name.empty() || !EntryFieldsFit(name, comment, extra)) return false;
    // A string_view need not end in a null character, which minizip's C strings require.
    const std::string name_z(name), comment_z(comment);
    zip_fileinfo info{};
    SetEntryTime(info);
    // Bit 11: the name and comment are UTF-8.
    const uLong flags = IsAscii(name) && IsAscii(comment) ? 0 : 0x800;
    const uInt extra_size = static_cast<uInt>(extra.size());
    // The same extra bytes go into both the local header and the central directory. Negative
    // window bits select raw deflate, the form zip entries hold, without a zlib header.
    const int rc = zipOpenNewFileInZip4_64(zip_, name_z.c_str(), &info, extra.data(), extra_size, extra.data(),
                                           extra_size, comment.empty() ? nullptr : comment_z.c_str(), Z_DEFLATED,
                                           Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                           nullptr, 0, 0, flags, size >= 0xffffffffu ? 1 : 0);
    if (rc != ZIP_OK) failed_ = true;
    return rc == ZIP_OK;
  }

  // At most 4 GiB - 1 bytes.
  bool Write(std::string_view bytes) {
    return zipWriteInFileInZip(zip_, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
  }

  // Ends the entry; `written` tells whether all its bytes went in.
  bool Close(bool written) {
    // The entry is closed first even when its bytes did not all go in; a partial entry then fails
    // the whole archive, as it can't be taken out again.
    if (zipCloseFileInZip(zip_) != ZIP_OK || !written) failed_ = true;
    return !failed_;
  }

  const std::u16string path_;
  const bool overwrite_;
  MemoryFile file_;
  zipFile zip_ = nullptr;
  bool failed_ = false;
};

bool EntryFieldsFit(std::string_view name, std::string_view comment, std::string_view extra) {
  return name.size() <= kMaxEntryFieldLength && comment.size() <= kMaxEntryFieldLength &&
         extra.size() <= kMaxEntryFieldLength;
}

ZipArchive* CreateZip(const std::u16string& zip_path, bool overwrite, uint64_t max_bytes) {
  auto zip = std::make_unique<ZipArchive>(zip_path, overwrite, max_bytes);
  // On failure the unique_ptr frees the object, so the caller gets null and has nothing to close.
  return zip->ok() ? zip.release() : nullptr;
}

bool AddEntry(ZipArchive* zip, std::string_view name_utf8, std::string_view bytes, std::string_view comment,
              std::string_view extra) {
  return zip != nullptr && zip->Add(name_utf8, bytes, comment, extra);
}

bool ZipCompress(ZipArchive* zip, const std::u16string& file_path, bool keep_folder) {
  if (zip == nullptr) return false;
  std::u16string name = file_path;
  if (keep_folder) {
    // "\\a\\b.txt" becomes "a/b.txt": leading slashes go, because entry names are relative.
    for (auto& c : name) {
      if (c == u'\\') c = u'/';
    }
    while (!name.empty() && name.front() == u'/') name.erase(0, 1);
  } else {
    const size_t slash = name.find_last_of(u"\\/");
    // A path ending in a slash leaves an empty name, which Open refuses.
    if (slash != std::u16string::npos) name.erase(0, slash + 1);
  }
  return zip->AddFile(text::ToUtf8(name), file_path);
}

bool CloseZip(ZipArchive* zip, bool write) {
  if (zip == nullptr) return false;
  const bool ok = zip->Finish(write);
  delete zip;
  return ok;
}

bool Compress(const uint8_t* source, uint32_t length, uint8_t* target, uint32_t capacity, uint32_t* produced) {
  // In and out: compress2 reads the capacity from it and replaces it with the compressed length.
  uLongf out = capacity;
  if (source == nullptr || target == nullptr ||
      compress2(target, &out, source, length, Z_BEST_COMPRESSION) != Z_OK) {
    if (produced != nullptr) *produced = 0;
    return false;
  }
  if (produced != nullptr) *produced = static_cast<uint32_t>(out);
  return true;
}

}  // namespace ZipUnZip
