/*
 * Defines the tool's help text, which main prints to stdout on a help request and to stderr when
 * no command is given.
 */
#include "platform/qvkey/usage.hpp"

// A raw string literal, so its line breaks and quotes print exactly as written. The defaults it
// states (period 30, 6 digits, sha1, 8 tries, a 15000 ms time-out) and its account of exit
// statuses are fixed text, not read from the code, so changing any of that behaviour means editing
// this text as well. The closing line about status 2 relies on refusals being thrown before
// update_key writes anything.
const char* const usage_text = R"(Usage: qvkey COMMAND [ARGUMENTS]

Administers the simulated security key that libQV_Manager.so serves. The key
lives in the state file $QV_KEY_STATE, by default
$XDG_STATE_HOME/trivond/qv-key.json ($HOME/.local/state/trivond/qv-key.json).

Key
  plug                     plug the key in (an empty key when there is none);
                           also lifts a lock after too many wrong codes
  unplug                   unplug the key
  reset                    remove all records, the PIN policy and the access code
  status                   show the key's settings
  mode hw|sw               hardware mode (the key checks access codes) or
                           software mode (it answers access calls with 0x80515650)
  demo [--hw]              replace the key by a demo key: three records and a
                           PIN policy, software mode unless --hw

OTP records (application 240, at most 20)
  add NAME --secret BASE32 [--period SECONDS] [--digits 6|8] [--algo sha1|sha256]
                           defaults: period 30, 6 digits, sha1; name of 1 to 64
                           bytes; secret of 1 to 64 bytes
  remove NAME
  list

Access code (hardware mode)
  access set CODE          set the code (1 to 64 bytes)
  access clear             remove the code
  access max-tries N       lock the key after N wrong codes (default 8)

PIN policy (the pseudo record of application 1)
  policy init [--min-length N] [--min-digits N] [--min-lower N] [--min-upper N]
              [--min-special N] [--max-seq N] [--max-repeat N] [--expire-days N]
              [--set-time UNIX] [--code CODE]
                           rules default to 0; --code stores the software-mode
                           digest of CODE and sets the set time to now
  policy show
  policy clear

Touch
  touch                    touch the key: a call waiting for a touch goes on
  touch-mode immediate | delay MS | wait [--timeout MS] | never [--timeout MS]
                           time-out default 15000 ms

Tests
  inject FUNCTION STATUS [--once|--always] [--skip N]
                           FUNCTION returns STATUS (decimal or 0x...) on its
                           next call (default) or on every call; --skip: the
                           next N calls go on as usual first
  inject --clear           remove all injected statuses

A secret or code given as "-" is read from standard input.
Exit status: 0 done; 1 failed (no key, key unplugged, state file unreadable or
unwritable); 2 usage error or refused input. After exit status 2 the key is
unchanged.
)";
