#pragma once

// The service shell of velkaris: the registration switches, the choice
// between service mode and a windowless background process, the status
// reports and the stop control, over the actor host.

#include "service/actors/actor_host.hpp"
#include "service/module/atl_service_module_auto.hpp"

class VelkarisModule
  : public ATL::CAtlServiceModuleAutoT<VelkarisModule, 101, 102, 103, 1, 1, 0> {
public:
  using Base = ATL::CAtlServiceModuleAutoT<VelkarisModule, 101, 102, 103, 1, 1, 0>;

  /// Releases the front actor's handle before the module goes.
  ~VelkarisModule() override;

  /// The AppID GUID in braces: the service's key under HKCR\AppID.
  static const wchar_t* GetAppId();

  // Service shell.

  /// Starts the actor side, then runs the message loop until the quit
  /// message. When the key actor cannot be made, nothing is published, an
  /// event tells why, and the run ends with E_FAIL (the exit code in
  /// service and in background mode).
  HRESULT Run(int show_command);
  /// Logs "[PreMessageLoop]", accepts the session-change control beside
  /// stop, runs the base's pre-loop step and reports running.
  HRESULT PreMessageLoop(int show_command);
  /// Stops the actor side (the service reports running meanwhile), then
  /// reports stop-pending and ends the service thread's message loop.
  void OnStop();

  // Registration (registration.cpp, firewall_rule.cpp).

  HRESULT RegisterAppId(bool service);
  HRESULT UnregisterAppId();
  /// Creates the service with its failure actions unless it exists.
  bool Install();
  /// Adds or removes the event-log source of string 103; callers ignore the
  /// result.
  bool update_event_source(bool add);
  /// Adds or removes the firewall's authorised-application entry of this
  /// program; failures are silent.
  void update_firewall_rule(bool add);
  HRESULT AddCommonRGSReplacements(IRegistrarBase* registrar) override;

private:
  ActorHost host_;
};
