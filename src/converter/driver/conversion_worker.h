// The conversion worker: one thread per conversion request.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "converter/converters/converter_base.h"

namespace driver {

struct ConversionRequest {
  std::u16string action;
  std::u16string type;
  std::u16string source;
  std::u16string user;
};

// The text after the last "\\" (after turning "/" into "\\"), or the whole text.
std::u16string LastPathComponent(const std::u16string& path);

// A signed-in user's folder name is the hexadecimal form of the user name's
// UTF-16LE bytes. nullopt when the name is not such a form (a non-hexadecimal
// character or an odd length) or when the decoded name could reach outside
// the user's own folder ("\\", "/", ":", "..", control characters, reserved
// characters, "." alone); such folders are skipped.
std::optional<std::u16string> DecodeUserFolderName(const std::u16string& name);

// The user a conversion of `source` runs for: "default", empty, a decoded
// name, or `given_user` when the source ends in a separator. nullopt when the
// folder name is not a usable user name.
std::optional<std::u16string> ResolveUser(const std::u16string& source, const std::u16string& given_user);

// Runs one conversion on the calling thread; the thread's exit code.
int ConversionThreadProc(std::unique_ptr<ConversionRequest> request);

// Records a new worker for the request in WorkerThreads(); false when the
// thread cannot be created.
bool StartConversionThread(const std::u16string& action, const std::u16string& type, const std::u16string& source,
                           const std::u16string& user);

// Records one worker that runs the conversions of `type` for `sources` one
// after the other, in that order: folders whose conversions feed the same
// store. False when the thread cannot be created.
bool StartConversionSequenceThread(const std::u16string& action, const std::u16string& type,
                                   const std::vector<std::u16string>& sources, const std::u16string& user);

// Test hook: replaces CreateConverter for the workers (null restores it).
using ConverterFactory = std::function<std::unique_ptr<CBrowserDataConverterBase>(const std::u16string& type)>;
void SetConverterFactoryForTesting(ConverterFactory factory);

}  // namespace driver
