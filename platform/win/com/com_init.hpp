#pragma once

// Per-thread COM initialisation. The first CoInitialize(Ex) of a thread
// answers S_OK, later ones in the same model S_FALSE (each must be balanced
// by CoUninitialize), and one asking for the other model RPC_E_CHANGED_MODE
// (not counted).
//
// Tests make initialisation fail: while TRIVOND_COM_INIT_FAILURE holds a
// failure HRESULT (for example 0x8007000E), every CoInitialize(Ex) of the
// process answers it and initialises nothing.

#include "win/base/error_codes.hpp"
#include "win/base/types.hpp"

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

/// Initialises the calling thread apartment-threaded.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD co_init);
void CoUninitialize();

namespace trivond::win {

constexpr const char* com_init_failure_variable = "TRIVOND_COM_INIT_FAILURE";

/// True between a successful CoInitialize(Ex) of the calling thread and its
/// balancing CoUninitialize.
bool com_initialized_on_this_thread();

} // namespace trivond::win
