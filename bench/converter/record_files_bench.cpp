// Enciphered legacy record files: deciphering (against Crypto++'s MARS as a
// baseline), reading and parsing a login store, and the whole auto-login
// conversion into an encrypted form.db. Saved logins spread over many sites.
#include <benchmark/benchmark.h>
#include <cryptopp/mars.h>
#include <cryptopp/modes.h>

#include <string>
#include <vector>

#include "converter/converters/autologin_converter.h"
#include "converter/driver/entry.h"
#include "converter/records/mars_cipher.h"
#include "converter/records/record_file.h"
#include "converter/records/record_key.h"
#include "legacy_profile_writer.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

// Our cipher with the legacy key text (288 bits), per MiB.
void BM_DecipherBuffer(benchmark::State& state) {
  std::string buffer(1 << 20, 'x');
  for (auto _ : state) {
    DecipherBuffer(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size(), kDefaultLegacyRecordKey);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_DecipherBuffer);

// Baseline: Crypto++'s MARS in ECB with a 256-bit key (it takes no 288-bit one).
void BM_CryptoPlusPlusMarsEcb(benchmark::State& state) {
  std::string buffer(1 << 20, 'x');
  const std::string key(32, 'k');
  for (auto _ : state) {
    CryptoPP::ECB_Mode<CryptoPP::MARS>::Decryption ecb(reinterpret_cast<const CryptoPP::byte*>(key.data()),
                                                       key.size());
    ecb.ProcessData(reinterpret_cast<CryptoPP::byte*>(buffer.data()),
                    reinterpret_cast<const CryptoPP::byte*>(buffer.data()), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(buffer.size()));
}
BENCHMARK(BM_CryptoPlusPlusMarsEcb);

void BM_ReadAndParseLoginStore(benchmark::State& state) {
  driver::RegisterComponents();
  qvtest::TempEnvironment env;
  const std::u16string folder = text::FromUtf8(env.MakeFolder("legacy"));
  legacyprofile::WriteAutoLogin(folder, legacyprofile::GenerateLogins(state.range(0)));
  for (auto _ : state) {
    std::u16string document;
    LegacyRecordMap records;
    ReadEncryptedRecordFile(folder + u"\\AutoLogin_v2", document);
    ParseRecordDocument(document, records, RecordChecks::kSkipUnusable);
    benchmark::DoNotOptimize(records.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadAndParseLoginStore)->Arg(2000)->Unit(benchmark::kMillisecond);

// parse + convert: the legacy store into a fresh encrypted form.db.
void BM_AutoLoginConversion(benchmark::State& state) {
  driver::RegisterComponents();
  qvtest::TempEnvironment env;
  const std::u16string folder = text::FromUtf8(env.MakeFolder("legacy"));
  legacyprofile::WriteAutoLogin(folder, legacyprofile::GenerateLogins(state.range(0)));
  for (auto _ : state) {
    CAutoLoginConverter converter;
    if (converter.parse(folder, u"bench") == 0 || converter.convert(folder, u"bench") == 0) {
      state.SkipWithError("conversion failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AutoLoginConversion)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
