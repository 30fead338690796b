#include "service/module/velkaris_module.hpp"

#include <spdlog/spdlog.h>

#include "common/errors.hpp"
#include "win/base/wide_text.hpp"

VelkarisModule::~VelkarisModule() {
  host_.release();
}

HRESULT VelkarisModule::Run(int show_command) {
  if (caf::error err = host_.start_server()) {
    // No front actor is published without a key actor behind it; the
    // service ends in order and is not restarted, since a missing vendor
    // library stays missing.
    const std::wstring text =
      L"Failed to start the key actor: " + trivond::win::from_utf8(print_error(err));
    LogEvent(L"%ls", text.c_str());
    return E_FAIL;
  }
  return Base::Run(show_command);
}

HRESULT VelkarisModule::PreMessageLoop(int show_command) {
  spdlog::info("[PreMessageLoop]");
  m_status.dwControlsAccepted |= SERVICE_ACCEPT_SESSIONCHANGE;
  HRESULT hr = Base::PreMessageLoop(show_command);
  // No class objects exist to register: S_FALSE is the base's success.
  if (hr == S_FALSE)
    hr = S_OK;
  if (FAILED(hr))
    return hr;
  SetServiceStatus(SERVICE_RUNNING);
  return hr;
}

void VelkarisModule::OnStop() {
  host_.stop_server();
  Base::OnStop();
}
