// The program's resources: its strings, its registry script and its AppID.

#include "service/module/velkaris_module.hpp"

namespace {

const trivond::win::StringResources strings{
  {101, L"KorvaneVelkaris"},  // service name, source of the service's events
  {102, L"Korvane Velkaris"}, // display name
  {103, L"Korvane Velkaris"}, // event-log source that the registration adds
};

// Applied when unregistering; it names no key, so it removes nothing.
const trivond::win::RegistryResources scripts{{104, L"HKCR\n{\n}\n"}};

} // namespace

const wchar_t* VelkarisModule::GetAppId() {
  return L"{bfdbaafe-d085-4da1-9bbd-2f71eaf4332d}";
}
