/*
 * Records device errors in a flag while its own handler stands in for the previous one; only one
 * previous handler is kept, so installs must not nest.
 */
#include "dirlist/device_error_trap.h"

#include "platform/dir_search.h"

namespace {

DeviceErrorHandler PreviousHandler = nullptr;
bool DeviceErrorFlag = false;

void TrapDeviceError(int) {
  DeviceErrorFlag = true;
}

}  // namespace

void InstallDeviceErrorTrap() {
  PreviousHandler = SetDeviceErrorHandler(TrapDeviceError);
  DeviceErrorFlag = false;
}

void RemoveDeviceErrorTrap() {
  SetDeviceErrorHandler(PreviousHandler);
  PreviousHandler = nullptr;
}

bool TakeDeviceErrorFlag() {
  const bool happened = DeviceErrorFlag;
  DeviceErrorFlag = false;
  return happened;
}
