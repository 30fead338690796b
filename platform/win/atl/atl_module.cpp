/*
 * Allows one registered module per process: the first CAtlModule constructed stores itself in
 * _pAtlModule, a later one gets m_hrInit E_FAIL, and a destructor clears the pointer only when it
 * points at that object. The lock count is atomic.
 */
#include "win/atl/atl_module.hpp"

namespace ATL {

CAtlModule* _pAtlModule = nullptr;

CAtlModule::CAtlModule() noexcept : m_hrInit(S_OK) {
  if (_pAtlModule != nullptr)
    m_hrInit = E_FAIL;
  else
    _pAtlModule = this;
}

CAtlModule::~CAtlModule() {
  if (_pAtlModule == this)
    _pAtlModule = nullptr;
}

LONG CAtlModule::Lock() {
  return ++m_nLockCnt;
}

LONG CAtlModule::Unlock() {
  return --m_nLockCnt;
}

LONG CAtlModule::GetLockCount() {
  return m_nLockCnt;
}

HRESULT CAtlModule::AddCommonRGSReplacements(IRegistrarBase*) {
  return S_OK;
}

} // namespace ATL
