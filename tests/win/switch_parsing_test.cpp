/*
 * Checks the ATL service module's command-line parsing by running each line of a table through
 * ParseCommandLine on a fresh Recorder, whose registration hooks log their calls. The table pins
 * down these rules: switches match case-insensitively after - or /, but only as whole tokens. Text
 * in paths is ignored. The PerUser forms run the same steps. RegServer or UnregServer wins over
 * -Service in either order. ParseCommandLine returns true only when no switch ran a step.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "win/atl/atl_service_module.hpp"

namespace {

/// Records which registration steps a switch runs.
class Recorder : public ATL::CAtlServiceModuleT<Recorder, 101> {
public:
  HRESULT RegisterAppId(bool service) {
    calls.push_back(service ? "RegisterAppId(service)" : "RegisterAppId");
    return register_app_id_result;
  }
  HRESULT UnregisterAppId() {
    calls.push_back("UnregisterAppId");
    return S_OK;
  }
  HRESULT RegisterServer(BOOL type_library) {
    calls.push_back("RegisterServer");
    return CAtlServiceModuleT::RegisterServer(type_library);
  }
  HRESULT UnregisterServer(BOOL type_library) {
    calls.push_back("UnregisterServer");
    HRESULT hr = CAtlServiceModuleT::UnregisterServer(type_library);
    // A set server_step_failure replaces the base's result, so a test can check that a failing
    // step ends the sequence.
    return FAILED(server_step_failure) ? server_step_failure : hr;
  }

  std::vector<std::string> calls;
  HRESULT register_app_id_result = S_OK;
  HRESULT server_step_failure = S_OK;
};

struct SwitchCase {
  const wchar_t* line;
  std::vector<std::string> calls;
};

const std::vector<std::string> none;
// Registering sets up the AppID before the server, and unregistering removes the server before the
// AppID.
const std::vector<std::string> service = {"RegisterAppId(service)", "RegisterServer"};
const std::vector<std::string> reg_server = {"RegisterAppId", "RegisterServer"};
const std::vector<std::string> unreg_server = {"UnregisterServer", "UnregisterAppId"};

const SwitchCase switch_cases[] = {
  {L"/opt/my-tools/velkaris", none},
  {L"/opt/my-tools/velkaris -Service", service},
  {L"velkaris /service", service},
  {L"velkaris -SERVICE", service},
  {L"velkaris\t-sErViCe\t", service},
  {L"velkaris -Services", none},
  {L"velkaris -Service1", none},
  {L"velkaris -Service/x", none},
  {L"/usr/lib/service/velkaris", none},
  {L"/opt/my-Service-tools/velkaris", none},
  {L"velkaris -RegServer -Service", reg_server},
  {L"velkaris -Service -RegServer", reg_server},
  {L"velkaris -Service -UnregServer", unreg_server},
  {L"velkaris /unregserver", unreg_server},
  {L"velkaris -RegServerPerUser", reg_server},
  {L"velkaris -UnregServerPerUser", unreg_server},
  {L"velkaris -RegServerX", none},
};

TEST(SwitchParsingTest, FirstPassThenService) {
  for (const auto& c : switch_cases) {
    Recorder module;
    HRESULT result = E_FAIL;
    const bool go_on = module.ParseCommandLine(c.line, &result);
    EXPECT_EQ(module.calls, c.calls) << std::string(c.line, c.line + std::wcslen(c.line));
    // The module goes on to run only when no switch produced a registration step.
    EXPECT_EQ(go_on, c.calls.empty());
    EXPECT_EQ(result, S_OK);
  }
}

TEST(SwitchParsingTest, ExitCodeIsTheLastStepsResult) {
  {
    Recorder module;
    module.server_step_failure = TYPE_E_CANTLOADLIBRARY;
    HRESULT result = S_OK;
    // The failure of UnregisterServer becomes the result, and UnregisterAppId is never reached.
    EXPECT_FALSE(module.ParseCommandLine(L"velkaris -UnregServer", &result));
    EXPECT_EQ(result, TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(module.calls, std::vector<std::string>{"UnregisterServer"});
  }
  {
    Recorder module;
    module.register_app_id_result = E_FAIL;
    HRESULT result = S_OK;
    // A failing RegisterAppId stops -Service before RegisterServer runs.
    EXPECT_FALSE(module.ParseCommandLine(L"velkaris -Service", &result));
    EXPECT_EQ(result, E_FAIL);
    EXPECT_EQ(module.calls, std::vector<std::string>{"RegisterAppId(service)"});
  }
}

} // namespace
