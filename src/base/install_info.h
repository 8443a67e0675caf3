// Facts about the browser's installation (Misc::GetInstallDir and friends),
// as the installer records them under HKLM "SOFTWARE\\Qovaro\\QovaroBrowser".
#pragma once

#include <cstdint>
#include <string>

namespace base {

// "InstallDirX": the installation folder; false when not installed.
bool GetInstallDir(std::u16string& out);
// "VersionX": the installed version as four dotted numbers ("8.2.100.3165").
bool GetInstallVersion(std::u16string& out);
// The major version of Internet Explorer ("svcVersion", else "Version"), 0 when unknown.
int GetIEVersion();
// The build's channel: "SoftID" and "SupplyID" (numbers), "SupplyID2" (text); 0 or empty when absent.
uint32_t GetSoftId();
uint32_t GetSupplyId();
std::string GetSupplyId2();

}  // namespace base
