/* A vendor library that lacks two of its fourteen functions (QV_OTP_List and
   QV_ChangeProtocol), for the binding's tests. Every function it has fails. */

#include <stdint.h>

#define FAIL_ALL 0x80515699u

uint32_t QV_ListDevice(uint32_t* count) { (void) count; return FAIL_ALL; }
uint32_t QV_GetDeviceInfo(void* info) { (void) info; return FAIL_ALL; }
uint32_t QV_FIDO_SetPIN(char* pin) { (void) pin; return FAIL_ALL; }
uint32_t QV_FIDO_Reset(void) { return FAIL_ALL; }
uint32_t QV_FIDO_ChangePIN(char* a, char* b) { (void) a; (void) b; return FAIL_ALL; }
uint32_t QV_OTP_HasAccess(uint32_t app, uint8_t* has) { (void) app; (void) has; return FAIL_ALL; }
uint32_t QV_OTP_SetAccess(uint32_t app, uint8_t* c, uint32_t n) { (void) app; (void) c; (void) n; return FAIL_ALL; }
uint32_t QV_OTP_Calculate(void) { return FAIL_ALL; }
uint32_t QV_OTP_Personalize(void) { return FAIL_ALL; }
uint32_t QV_OTP_Delete(void) { return FAIL_ALL; }
uint32_t QV_OTP_DeleteAccess(uint32_t app, uint8_t* c, uint32_t n) { (void) app; (void) c; (void) n; return FAIL_ALL; }
uint32_t QV_OTP_ChangeAccess(uint32_t app, uint8_t* o, uint32_t on, uint8_t* n, uint32_t nn) {
  (void) app; (void) o; (void) on; (void) n; (void) nn; return FAIL_ALL;
}
