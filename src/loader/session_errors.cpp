/*
 * Three separate switches turn a session result into a retry decision, a loader event and a
 * displayed code. Their cases are bare numbers, so renumbering a session_error constant means
 * editing each switch by hand.
 */
#include "loader/session_errors.h"

#include "loader/loader_events.h"

bool isRetryableError(SessionError error) {
  switch (error) {
    case 2: case 5: case 6: case 7: case 8: case 9: case 10: case 12:
      return true;
    default:
      return false;
  }
}

void postSessionError(SessionError error, bool isFirmware) {
  switch (error) {
    case 2:
      notifyLoaderEvent(LoaderEvent::connect, WorkState::failed);
      return;
    case 3:
      notifyLoaderEvent(8, static_cast<int>(WorkState::none));
      return;
    case 4:
      notifyLoaderEvent(9, static_cast<int>(WorkState::none));
      return;
    case 15:
      notifyLoaderEvent(LoaderEvent::launch, WorkState::failed);
      return;
    case 16:
      notifyLoaderEvent(10, static_cast<int>(WorkState::none));
      return;
    default:
      break;
  }
  // Codes 15 and 16 have already returned above, hence the gap in the range; 0, 1 and unknown
  // codes fall through silently. For example, 13 with isFirmware set posts (download_rom, failed).
  if ((error >= 5 && error <= 14) || error == 17 || error == 18) {
    notifyLoaderEvent(isFirmware ? LoaderEvent::download_rom : LoaderEvent::download_app, WorkState::failed);
  }
}

// Not reversible: 3 and 4 share a code, as do 9 and 10. 16 has no case, so it yields kErrorNone
// like 0 and 1.
int externalErrorCode(SessionError error) {
  switch (error) {
    case 2: return 0x33003;
    case 3: case 4: return 0x33001;
    case 5: return 0x33004;
    case 6: return 0x30012;
    case 7: return 0x33005;
    case 8: return 0x30014;
    case 9: case 10: return 0x33006;
    case 11: return 0x30013;
    case 12: return 0x33007;
    case 13: return 0x33008;
    case 14: return 0x33009;
    case 15: return 0x30011;
    case 17: return 0x33010;
    case 18: return 0x33105;
    default: return kErrorNone;
  }
}
