#include "converter/driver/profile_copy.h"

#include <mutex>

#include "base/format.h"
#include "converter/driver/debug_switch.h"
#include "converter/driver/worker_threads.h"
#include "platform/file_system.h"
#include "platform/process.h"

namespace driver {
namespace {

constexpr char16_t kRobocopy[] = u"robocopy.exe";

// The three profile parts: the name they move by, the name they are copied
// back by, and whether they are folders.
struct ProfilePart {
  const char16_t* move_name;
  const char16_t* copy_name;
  bool is_folder;
};
constexpr ProfilePart kExtensions{u"\\Extensions", u"\\Extensions", true};
constexpr ProfilePart kLocalStorage{u"\\Local Storage", u"\\Local Storage", true};
constexpr ProfilePart kPref{u"\\pref", u"pref", false};

// The name an Extensions folder being replaced is set aside under.
constexpr char16_t kSetAsideSuffix[] = u".replaced";

constexpr const ProfilePart* kMoveOrder[] = {&kExtensions, &kLocalStorage, &kPref};
constexpr const ProfilePart* kCopyBackOrder[] = {&kPref, &kExtensions, &kLocalStorage};

std::mutex g_hooks_mutex;
ProfileCopyHooks g_hooks;  // guarded by g_hooks_mutex

ProfileCopyHooks CurrentHooks() {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  return g_hooks;
}

// A folder set aside by a run that ended before the legacy one arrived
// goes back in its place; one whose replacement arrived is removed.
void RecoverSetAsideFolder(const std::u16string& set_aside, const std::u16string& target,
                           const std::u16string& current) {
  if (!platform::PathExists(set_aside)) return;
  const std::u16string kept = set_aside + kExtensions.move_name;
  if (!platform::PathExists(current) && platform::PathExists(kept) && !platform::IsLink(kept) &&
      platform::MoveIntoFolder(kept, target)) {
    LogAs(kLevelFailure, kLogTag, u"CopyChromeExtensions: an earlier run was cut short; Extensions put back\r\n");
  }
  platform::RemoveTree(set_aside);
}

}  // namespace

std::u16string RobocopyRunHours(int hour, int minute) {
  constexpr int kMinutesPerDay = 24 * 60;
  const int now = ((hour * 60 + minute) % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
  const int start = (now + 1) % kMinutesPerDay;
  const int end = (now + 2) % kMinutesPerDay;
  return text::Format(u"%.2d%.2d-%.2d%.2d", start / 60, start % 60, end / 60, end % 60);
}

std::u16string RobocopyFolderParameters(const std::u16string& from, const std::u16string& to, const std::u16string& name,
                                        const std::u16string& run_hours) {
  // "/MT:128": robocopy takes the thread count after a colon; the bracketed
  // "/MT[:n]" of its usage text is not a switch it accepts.
  return u"\"" + from + name + u"\"" + u" " + u"\"" + to + name + u"\"" + u" *.*" + u" /rh:" + run_hours +
         u" /E /MT:128";
}

std::u16string RobocopyFileParameters(const std::u16string& from, const std::u16string& to, const std::u16string& name) {
  return u"\"" + from + u"\"" + u" " + u"\"" + to + u"\"" + u" \"" + name + u"\"";
}

int CopyChromeExtensions(std::unique_ptr<ProfileCopyRequest> request) {
  if (!request) return 1;
  const uint32_t start_tick = platform::TickCountMs();
  const ProfileCopyHooks hooks = CurrentHooks();
  const std::u16string& source = request->source;
  const std::u16string& target = request->target;

  if (platform::DirectoryExists(source) && (platform::IsLink(source) || platform::IsLink(target))) {
    // A profile folder that is a link leads out of the profile: nothing is
    // moved, deleted or copied through it.
    LogAs(kLevelFailure, kLogTag, u"CopyChromeExtensions: a profile folder is a link; nothing copied\r\n");
  } else if (platform::DirectoryExists(source)) {
    // An Extensions folder already in the new profile gives way to the
    // legacy one, but only when there is a legacy one to take its place:
    // a second run finds the legacy one already moved and must keep it.
    // It is set aside in one step and removed only once the legacy one is
    // in. No file system here exchanges two folders in one step, so a run
    // ended between the two moves leaves the old folder set aside and none
    // in its place: the next run puts it back before anything else, and a
    // folder set aside once the legacy one is in is cleared.
    const std::u16string replacement = source + kExtensions.move_name;
    const std::u16string current = target + kExtensions.move_name;
    // (A plain move into a folder of its own: the legacy one follows it at
    // once, with no wait for the disk in between.)
    const std::u16string set_aside = current + kSetAsideSuffix;
    RecoverSetAsideFolder(set_aside, target, current);
    // A link is removed as the link itself, at once: a move could take the
    // folder it names along (Wine's MoveFileExW moves the target).
    if (platform::DirectoryExists(target) && platform::PathExists(replacement) && platform::PathExists(current) &&
        (platform::IsLink(current) ||
         !(platform::CreateDirectories(set_aside) && platform::MoveIntoFolder(current, set_aside)))) {
      platform::RemoveTree(current);
    }
    if (!platform::DirectoryExists(target)) platform::CreateDirectories(target);
    if (platform::DirectoryExists(target)) {
      for (const ProfilePart* part : kMoveOrder) platform::MoveIntoFolder(source + part->move_name, target);
      if (platform::PathExists(set_aside)) platform::RemoveTree(set_aside);

      // Copy back: from the new profile into the legacy one.
      const std::u16string& copy_from = target;
      const std::u16string& copy_to = source;
      const platform::LocalTime now = hooks.local_time ? hooks.local_time() : platform::LocalTimeNow();
      const std::u16string run_hours = RobocopyRunHours(now.hour, now.minute);
      Log(u"robocopy.exe will execute between %s\r\n", run_hours);
      for (const ProfilePart* part : kCopyBackOrder) {
        const std::u16string parameters =
            part->is_folder ? RobocopyFolderParameters(copy_from, copy_to, part->copy_name, run_hours)
                            : RobocopyFileParameters(copy_from, copy_to, part->copy_name);
        // By its full path: a bare name would also be looked up in the
        // working folder.
        const std::u16string robocopy = platform::SystemProgramPath(kRobocopy);
        if (hooks.start_program) hooks.start_program(robocopy, parameters);
        else platform::StartProgramDetached(robocopy, parameters);
      }
    }
  }

  request.reset();
  Log(u"CopyChromeExtensions consumes %d milliseconds\r\n", static_cast<int>(platform::TickCountMs() - start_tick));
  return 0;
}

void StartProfileCopyThread(const std::u16string& source, const std::u16string& target) {
  try {
    auto carried = std::make_shared<std::unique_ptr<ProfileCopyRequest>>(
        std::make_unique<ProfileCopyRequest>(ProfileCopyRequest{source, target}));
    WorkerThreads().Start([carried] { CopyChromeExtensions(std::move(*carried)); });
  } catch (...) {
    // No memory for the request: the copy is skipped like a thread that
    // cannot be created.
  }
}

void SetProfileCopyHooksForTesting(ProfileCopyHooks hooks) {
  std::lock_guard<std::mutex> lock(g_hooks_mutex);
  g_hooks = std::move(hooks);
}

}  // namespace driver
