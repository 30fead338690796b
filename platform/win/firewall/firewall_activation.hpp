#pragma once

// Class activation. The stand-in's only COM classes are the firewall's:
// "HNetCfg.FwMgr" (the manager) and "HNetCfg.FwAuthorizedApplication" (an
// authorised application), both served in-process and as local servers.

#include "win/com/automation.hpp"

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL = 0x17;

/// CO_E_CLASSSTRING for an unknown ProgID (ProgIDs ignore case).
HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid);

/// Needs COM initialised on the calling thread (CO_E_NOTINITIALIZED);
/// REGDB_E_CLASSNOTREG for an unknown class or a context without server,
/// CLASS_E_NOAGGREGATION with an outer object, E_NOINTERFACE for an
/// interface other than IUnknown and IDispatch.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
